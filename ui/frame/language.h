#pragma once
// The toolkit follows the till's UI language: the default locale, the layout
// direction of every window and Qt's own control texts (the context menu of
// a text field, standard buttons).

namespace language {

// Brings the toolkit in line with I18n::lang(); nothing happens while the
// language stays what it was at the last call.
void apply();

}  // namespace language
