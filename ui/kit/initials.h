#pragma once
// Initials of a name: the user-perceived characters that can stand for it.

#include <QString>
#include <QStringList>

namespace kit {

// The first user-perceived characters (grapheme clusters: a letter with its
// marks, an emoji with its modifiers) of text that can stand as initials,
// at most `most` of them. Quote marks, brackets, dashes, other punctuation
// and blanks are passed over: «Альфа» begins with А, not with «.
QStringList initialGraphemes(const QString& text, int most);

// Whether a grapheme holds a letter (not a digit or an emoji).
bool hasLetter(const QString& grapheme);

}  // namespace kit
