#pragma once
// The sections of the settings page, each a titled panel built afresh from
// the session, the preferences, the settings lock and the window mode. A
// section the signed-in user may not see is null.

#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class SettingsScreen;

namespace settings_sections {

// The section title with an optional action at its right, over one panel holding body.
QWidget* section(const char* name, const QString& title, QWidget* body, QWidget* action = nullptr);

QWidget* printer(SettingsScreen* screen);
QWidget* sale(SettingsScreen* screen);
QWidget* sms(SettingsScreen* screen);
QWidget* promos(SettingsScreen* screen);
QWidget* protection(SettingsScreen* screen);
QWidget* appearance(SettingsScreen* screen);
QWidget* window(SettingsScreen* screen);
QWidget* account(SettingsScreen* screen);
QWidget* about(SettingsScreen* screen);
// The notice of a newer release over all sections; null while there is none.
QWidget* updateCard(SettingsScreen* screen);
// The install button's label: "Обновить", or the download's percentage while one runs.
QString installLabel(const std::optional<double>& progress);
// The release note in the till's language, else Russian, else English; empty without one.
QString releaseNote(const std::map<QString, QString>& notes, const QString& lang);

// The text size options, value and label.
std::vector<std::pair<double, QString>> textSizes();
// The option nearest to a scale; of two as near, the smaller.
double nearestTextSize(double scale);

struct Language {
  const char* code;
  const char* flag;
  const char* name;
};
const std::vector<Language>& languages();

}  // namespace settings_sections
