// The about section and the update card of the settings page.
#include "ui/manage/settings_sections.h"

#include "core/base/i18n.h"
#include "core/session/updater.h"
#include "ui/kit/alert_panel.h"
#include "ui/kit/app_icon.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/manage/settings_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace settings_sections {

namespace {

constexpr char32_t kWarning = 0xE20C, kDownload = 0xE036;

using i18n::txt;

}  // namespace

QString installLabel(const std::optional<double>& progress) {
  // Presence is tested, not the amount: a download that has just begun at 0.0 gives "0%", not the
  // install label.
  if (!progress) return txt("Обновить");
  // std::round takes halves away from zero.
  return QString::number(static_cast<qint64>(std::round(*progress * 100))) + QLatin1Char('%');
}

QString releaseNote(const std::map<QString, QString>& notes, const QString& lang) {
  // An empty note counts as missing, so the search moves on. If the till's language has an empty
  // text and "ru" has one, the Russian text is returned.
  for (const QString& code : {lang, QStringLiteral("ru"), QStringLiteral("en")}) {
    const auto it = notes.find(code);
    if (it != notes.end() && !it->second.isEmpty()) return it->second;
  }
  return {};
}

QWidget* about(SettingsScreen* screen) {
  Q_UNUSED(screen);
  const Updater& up = Updater::I();
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  row->addWidget(new AppIcon(44, 12), 0, Qt::AlignVCenter);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  text->addWidget(new Label(QStringLiteral("Tarvell POS ") + QString::fromLatin1(SettingsScreen::kVersion), 16, 800,
                            Tone::Strong));
  auto* status = new Label(QString(), 14, 400, Tone::Secondary);
  status->setObjectName(QStringLiteral("updateStatus"));
  status->setWrap(true);
  // The order decides what is shown. A running check hides earlier results, and an offered update
  // comes before the claim that the latest version is installed, which needs a check time. Before
  // the first check only the general line remains.
  if (up.checking()) {
    status->setText(txt("Проверяем обновления…"));
  } else if (up.offersUpdate()) {
    status->setText(i18n::t(QStringLiteral("Доступна версия {v}"), Json{{"v", up.release()->version}}));
    status->setColor(st::c(st::kDanger));
  } else if (up.checkedAt()) {
    status->setText(txt("Установлена последняя версия"));
  } else {
    status->setText(txt("Обновления проверяются сами"));
  }
  text->addWidget(status);
  row->addLayout(text, 1);
  // The handler keeps no pointer to the page: the result comes back through the updater's
  // notification, which rebuilds this section. The button is disabled during a check, so a second
  // one cannot be started here.
  auto* check = new Button(txt("Проверить обновления"), Button::Kind::Outlined, [] { Updater::I().check(); });
  check->setObjectName(QStringLiteral("checkUpdates"));
  check->setEnabled(!up.checking());
  row->addWidget(check, 0, Qt::AlignVCenter);
  return section("about", txt("О ПРОГРАММЕ"), body);
}

QWidget* updateCard(SettingsScreen* screen) {
  const Updater& up = Updater::I();
  if (!up.offersUpdate()) return nullptr;
  // The release is dereferenced only after offersUpdate() has answered yes. The reference is used
  // for this build alone, and no handler keeps it.
  const Release& r = *up.release();
  const QColor red = st::c(st::kDanger);
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  auto* icon = new Glyph(kWarning, 34);
  icon->setFill(true);
  icon->setColor(red);
  row->addWidget(icon, 0, Qt::AlignVCenter);

  auto* col = new QVBoxLayout;
  col->setSpacing(0);
  auto* title = new Label(i18n::t(QStringLiteral("Вышло обновление {v}"), Json{{"v", r.version}}), 18, 800, Tone::Strong);
  title->setObjectName(QStringLiteral("updateTitle"));
  col->addWidget(title);
  const QString note = releaseNote(r.notes, I18n::lang());
  if (!note.isEmpty()) {
    auto* n = new Label(note, 14, 400, Tone::Secondary);
    n->setObjectName(QStringLiteral("updateNote"));
    n->setWrap(true);
    col->addWidget(n);
  }
  // Progress exists only during a download; the same value sets the bar here and the button's
  // label and state below.
  if (up.progress()) {
    col->addSpacing(10);
    auto* bar = new ProgressLine(*up.progress(), 8, red);
    bar->setObjectName(QStringLiteral("updateProgress"));
    col->addWidget(bar);
  }
  if (up.error()) {
    col->addSpacing(6);
    auto* err = new Label(txt("Не удалось скачать. Проверьте интернет и попробуйте ещё раз."), 14, 600, Tone::Danger);
    err->setObjectName(QStringLiteral("updateError"));
    err->setColor(red);
    err->setWrap(true);
    col->addWidget(err);
  }
  row->addLayout(col, 1);

  QPointer<SettingsScreen> s(screen);
  auto* install = new Button(installLabel(up.progress()), Button::Kind::Danger, [s] {
    if (s) s->_install();
  });
  install->setObjectName(QStringLiteral("updateInstall"));
  install->setIcon(kDownload, 20);
  // Disabled during a download, so a second install cannot be started from the card. After an
  // error it is enabled again once no progress is reported, which allows another try.
  install->setEnabled(!up.progress());
  row->addWidget(install, 0, Qt::AlignVCenter);

  auto* card = new AlertPanel(content, red, QMargins(20, 20, 20, 20), 20);
  card->setObjectName(QStringLiteral("updateCard"));
  return card;
}

}  // namespace settings_sections
