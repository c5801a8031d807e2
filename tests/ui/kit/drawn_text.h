#pragma once
// What a widget paints as text, as its paint engine receives it: one piece
// per run of one direction and face, with where it starts. Tells the order
// the letters of a text end up in on screen without reading pixels.

#include <QPointF>
#include <QString>
#include <QFont>
#include <optional>
#include <vector>

class QWidget;

struct DrawnText {
  QString text;  // in logical order
  QPointF at;    // left end of the base line, in the widget
  double width = 0;
  bool rightToLeft = false;
  QFont font;
};

std::vector<DrawnText> drawnTexts(QWidget* w);

// The left edge of the first place where needle is painted: a run that is
// the needle (blanks aside), else a run that holds it; none when neither is.
std::optional<double> xOf(const std::vector<DrawnText>& drawn, const QString& needle);

// A name shown in a language, and how it must read there: a piece of its
// start, a piece of its end, and whether the start is on the left.
struct NameCase {
  const char* id;
  const char* lang;
  const char* name;
  const char* first;
  const char* last;
  bool readsLtr;
};

// Expects the name's start painted on the side it reads from (where names
// the place, for the failure message).
void expectReadingOrder(const std::vector<DrawnText>& drawn, const NameCase& c, const char* where);
