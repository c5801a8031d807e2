// The appearance and window sections of the settings page.
#include "ui/manage/settings_sections.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/look/season.h"
#include "core/session/session.h"
#include "ui/kit/window_parts.h"
#include "ui/kit/accent_swatch.h"
#include "ui/kit/drop_down.h"
#include "ui/kit/parts.h"
#include "ui/kit/switch_row.h"
#include "ui/kit/wrap.h"
#include "ui/manage/settings_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace settings_sections {

namespace {

// Builds the appearance and window sections and supplies the text sizes and languages they offer.
// Each control is filled from the current App, Prefs, Season or WinMode state when its section is
// built, and its callback hands a change on at once, so there is no save step. Preference switches
// also ask the settings screen for a rebuild, and the autostart switch goes through the screen;
// the other controls call the App or WinMode singletons directly.
constexpr int kLanguageListMax = 460;

using i18n::txt;

// A grey caption and its control side by side.
QWidget* captioned(const QString& caption, QWidget* control, int gap) {
  // Both go into one widget so that the surrounding Wrap places caption and control as a single
  // item and cannot part them.
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  l->addWidget(new Label(caption, 14, 500, Tone::Secondary));
  l->addWidget(control);
  return w;
}

// The key serves as both the preference's name and the row's object name. The missing argument is
// what the switch shows while nothing is stored; building the row does not write it to Prefs.
SwitchRow* prefSwitch(SettingsScreen* screen, const char* key, bool missing, const QString& title,
                      std::optional<QString> sub) {
  QPointer<SettingsScreen> s(screen);
  const QString k = QString::fromLatin1(key);
  auto* row = new SwitchRow(title, std::move(sub), Prefs::getBool(k).value_or(missing), [s, k](bool on) {
    // Stored before the rebuild is asked for, so the new page reads the new value. The write does
    // not depend on the screen still being there.
    Prefs::set(k, on);
    if (s) s->scheduleRebuild();
  });
  row->setObjectName(k);
  return row;
}

}  // namespace

// Built anew on each call so that the labels are translated into the language in use at that
// moment; a static list would keep the first one.
std::vector<std::pair<double, QString>> textSizes() {
  return {{0.9, txt("Мелкий")}, {1.0, txt("Обычный")}, {1.15, txt("Крупный")}, {1.3, txt("Очень крупный")}};
}

// Maps any scale to one of the offered sizes: 1.1 is 0.1 from 1.0 but 0.05 from 1.15, so it gives
// 1.15. Values outside the range go to the nearer end, 2.0 to 1.3. The list must not be empty, as
// its first entry is the starting guess.
double nearestTextSize(double scale) {
  const auto sizes = textSizes();
  double best = sizes.front().first;
  // The strict comparison keeps the earlier, smaller size on a tie. A NaN scale fails each
  // comparison and so yields 0.9.
  for (const auto& [v, label] : sizes)
    if (std::abs(v - scale) < std::abs(best - scale)) best = v;
  return best;
}

// Fields are code, flag, name. The names are not translated, so one static list serves every
// language and the returned reference stays valid. The codes are the till's own keys: "br" here is
// Brazilian Portuguese, though in ISO 639 it means Breton.
const std::vector<Language>& languages() {
  static const std::vector<Language> kLanguages = {
      {"en", "GB", "English"},          {"es", "ES", "Español"},  {"ar", "AE", "العربية"},
      {"ru", "RU", "Русский"},          {"br", "BR", "Português (Brasil)"}, {"pt", "PT", "Português"},
      {"hi", "IN", "हिन्दी"},             {"id", "ID", "Bahasa Indonesia"},   {"tr", "TR", "Türkçe"},
      {"fa", "IR", "فارسی"},            {"th", "TH", "ไทย"},      {"tl", "PH", "Filipino"},
      {"uz", "UZ", "Oʻzbekcha"},        {"kk", "KZ", "Қазақша"},  {"tg", "TJ", "Тоҷикӣ"},
      {"ky", "KG", "Кыргызча"},
  };
  return kLanguages;
}

// ---------- appearance ----------

QWidget* appearance(SettingsScreen* screen) {
  App& app = App::I();
  QPointer<SettingsScreen> s(screen);
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* source = new QHBoxLayout;
  source->setSpacing(8);
  // Without an accent of its own the till shows just the explanation, stretched over the row. With
  // one, a short line is followed by the button that gives it up by passing no accent.
  if (!app.ownAccent()) {
    auto* line = new Label(txt("Цвет как в приложении Tarvell: меняется вместе с выбором владельца"), 14, 400,
                           Tone::Secondary);
    line->setObjectName(QStringLiteral("accentSource"));
    line->setWrap(true);
    source->addWidget(line, 1);
  } else {
    auto* line = new Label(txt("У этой кассы свой цвет"), 14, 400, Tone::Secondary);
    line->setObjectName(QStringLiteral("accentSource"));
    source->addWidget(line);
    auto* reset = new Button(txt("Как в приложении"), Button::Kind::Text, [] { App::I().setAccent(std::nullopt); });
    reset->setObjectName(QStringLiteral("accentReset"));
    source->addWidget(reset);
    // Takes up the spare width, keeping the text and the button together at the start of the row.
    source->addStretch(1);
  }
  col->addLayout(source);
  col->addSpacing(12);

  // The season's accent, while it shows, is the one on screen, so it is the one marked.
  const QString chosen = Season::accentNow(app.settings()).value_or(app.accentId());
  std::map<QString, QString> names;
  for (auto& [id, name] : SettingsScreen::accentNames()) names[id] = name;
  auto* swatches = new QWidget;
  auto* wrap = new Wrap(12, 12, swatches);
  for (const AccentTheme& a : Accents::all()) {
    // An accent without an entry in the names is still offered, labelled with its id.
    const auto it = names.find(a.id);
    // The click handler outlives the loop, so it captures its own copy of the id rather than the
    // loop's reference.
    const QString id = a.id;
    auto* sw = new AccentSwatch(a, a.id == chosen, it != names.end() ? it->second : a.id,
                                [id] { App::I().setAccent(id); });
    sw->setObjectName(QStringLiteral("accent_") + a.id);
    wrap->addWidget(sw);
  }
  col->addWidget(swatches);
  col->addSpacing(16);

  auto* row = new QWidget;
  auto* rowWrap = new Wrap(16, 12, row);
  // The first of each pair is the untranslated value handed to setThemeMode; the second is the
  // label on screen.
  auto* theme = Seg::of<QString>({{QStringLiteral("light"), txt("Светлая")},
                                  {QStringLiteral("dark"), txt("Тёмная")},
                                  {QStringLiteral("system"), txt("Как в Windows")}},
                                 app.themeMode(), [](QString mode) { App::I().setThemeMode(mode); });
  theme->setObjectName(QStringLiteral("themeSeg"));
  rowWrap->addWidget(captioned(txt("Тема"), theme, 14));
  // Items take code, name, flag, while Language holds code, flag, name. The name must be read as
  // UTF-8, since Latin-1 would garble most of them; codes and flags are plain ASCII.
  std::vector<DropDown::Item> langs;
  // Each language under its own name, whatever the till speaks now.
  for (const Language& l : languages())
    langs.push_back({QString::fromLatin1(l.code), QString::fromUtf8(l.name), QString::fromLatin1(l.flag)});
  auto* lang = new DropDown(std::nullopt, std::move(langs), I18n::lang(), [](const QString& code) {
    // An empty code leaves the language as it is.
    if (!code.isEmpty()) App::I().setLang(code);
  });
  lang->setObjectName(QStringLiteral("langPick"));
  lang->setMaxListHeight(kLanguageListMax);
  lang->setMinimumWidth(240);
  rowWrap->addWidget(captioned(txt("Язык"), lang, 10));
  col->addWidget(row);
  col->addSpacing(16);

  auto* sizeRow = new QWidget;
  auto* sizeWrap = new Wrap(14, 10, sizeRow);
  sizeWrap->addWidget(new Label(txt("Размер текста"), 14, 500, Tone::Secondary));
  // The stored scale need not equal an offered size, so the nearest one is marked: 1.2 marks 1.15,
  // which is 0.05 away against 0.1 for 1.3.
  auto* size = Seg::of<double>(textSizes(), nearestTextSize(app.fontScale()), [](double v) { App::I().setFontScale(v); });
  size->setObjectName(QStringLiteral("textSizeSeg"));
  sizeWrap->addWidget(size);
  col->addWidget(sizeRow);
  col->addSpacing(6);

  // The preference is stored inverted, as "off". Nothing stored or a stored false both mean
  // festive; a stored true alone turns the switch off.
  const bool festive = Prefs::getBool(QStringLiteral("seasonOff")) != std::optional<bool>(true);
  // The second line depends on whether a season is showing now, not on the switch's own position.
  auto* season = new SwitchRow(txt("Праздничное оформление"),
                               app.season() ? txt("Сейчас касса украшена к празднику")
                                            : txt("Праздничный цвет и украшения на несколько дней"),
                               festive, [](bool on) { App::I().setSeasonOn(on); });
  season->setObjectName(QStringLiteral("seasonOn"));
  col->addWidget(season);
  // Photos start off until the preference is stored, whereas the two switches below start on.
  col->addWidget(prefSwitch(screen, "photos", false, txt("Показывать фото товаров"),
                            txt("Без фото касса работает быстрее на слабом интернете")));
  col->addWidget(prefSwitch(screen, "showStock", true, txt("Показывать количество на карточках товаров"),
                            txt("Выключите, если экран кассы видят покупатели. «Нет на складе» видно всегда")));
  col->addWidget(prefSwitch(screen, "hotkeysHint", true, txt("Подсказка о клавишах на экране продажи"), std::nullopt));
  return section("appearance", txt("ОФОРМЛЕНИЕ"), body);
}

// ---------- window ----------

QWidget* window(SettingsScreen* screen) {
  const WinMode& mode = WinMode::I();
  const bool staff = App::I().isStaff();
  QPointer<SettingsScreen> s(screen);
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Autostart is changed through the screen and so needs the guard; the two switches below call
  // WinMode, which does not depend on this page.
  auto* autostart = new SwitchRow(txt("Открывать вместе с Windows"), txt("Касса запустится сама после включения компьютера"),
                                  mode.autostart, [s](bool on) {
                                    if (s) s->_setAutostart(on);
                                  });
  autostart->setObjectName(QStringLiteral("autostart"));
  col->addWidget(autostart);
  auto* tray = new SwitchRow(
      txt("При закрытии оставлять в трее"),
      txt("Крестик прячет кассу к часам — заказы и обмен продолжаются. Выйти совсем — правой кнопкой по значку"),
      mode.trayOnClose, [](bool on) { WinMode::I().setTrayOnClose(on); });
  tray->setObjectName(QStringLiteral("trayOnClose"));
  col->addWidget(tray);
  auto* kiosk = new SwitchRow(txt("Режим киоска"),
                              staff ? txt("Включает и выключает владелец")
                                    : txt("На весь экран и поверх всех программ, без кнопок окна. Выключить — здесь же"),
                              mode.kiosk, [](bool on) { WinMode::I().setKiosk(on); });
  kiosk->setObjectName(QStringLiteral("kiosk"));
  // Staff still see whether kiosk mode is on, but cannot flip the switch; the row's second line
  // tells them who can.
  kiosk->setEnabled(!staff);
  col->addWidget(kiosk);
  return section("window", txt("ЗАПУСК И ОКНО"), body);
}

}  // namespace settings_sections
