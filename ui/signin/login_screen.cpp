/*
 * Draws the sign-in screen: a brand panel shown from kBrandFrom wide, and beside it a form for the
 * current step of a SignInFlow. Taps, keypad presses and keyboard keys go to the flow, the flow
 * emits changed, and rebuildForm replaces the whole form with one built from the flow's current
 * values. App::notified goes further and rebuilds the layout direction, the texts and both halves.
 * Retired widgets go through deleteLater, since the callback that caused a redraw may belong to
 * one of them. The country and language menus are coroutines that check the screen is still there
 * after waiting for a choice.
 */
#include "ui/signin/login_screen.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/countries.h"
#include "core/session/intro_phrases.h"
#include "core/session/session.h"
#include "ui/kit/window_parts.h"
#include "ui/kit/buttons.h"
#include "ui/kit/code_boxes.h"
#include "ui/kit/direction.h"
#include "ui/kit/flag.h"
#include "ui/kit/glyph.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/menu.h"
#include "ui/kit/numpad.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/parts.h"
#include "ui/kit/person_chip.h"
#include "ui/kit/scan_guard.h"
#include "ui/kit/style.h"
#include "ui/kit/wrap.h"
#include "ui/signin/brand_panel.h"
#include "ui/signin/sign_in_flow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Step = SignInFlow::Step;

constexpr char32_t kLangGlyph = 0xE4A2;
constexpr char32_t kBackGlyph = 0xE058;      // arrow pointing left
constexpr char32_t kBackGlyphRtl = 0xE06C;   // the same arrow mirrored
constexpr char32_t kDropDown = 0xE136;
constexpr QRgb kErrorRed = 0xFFF04438;
// The medium headline of the till's type scale.
constexpr double kTitlePx = 28;
constexpr int kTitleWeight = 800;
constexpr double kTitleSpacing = -0.4;

// Takes a UTF-8 literal and asks i18n::t for it at the moment of the call, so a label holds the
// language of its build and has to be rebuilt after a language change.
QString say(const char* text) { return i18n::t(QString::fromUtf8(text)); }

using kit::ltr;

// Null items are skipped, so a caller may pass an optional widget. The row has no parent yet:
// whoever receives it must put it in a layout or hand it on. Callers cast layout() back to
// QHBoxLayout to set stretches, so the layout type must stay as it is.
QWidget* hbox(std::initializer_list<QWidget*> items, int spacing) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* i : items) {
    if (i) l->addWidget(i);
  }
  return w;
}

// Gives the country button and the phone display the same corners and a fixed height, so they line
// up in one row. The display passes nullptr for onTap because nothing happens when it is tapped.
QWidget* fixedBox(QWidget* child, QMargins padding, std::function<void()> onTap, int height) {
  auto* box = new Box(child, padding, Shade::Fill, std::move(onTap));
  box->setRadius(12);
  box->setFixedHeight(height);
  return box;
}

}  // namespace

// The order here is the menu order, and langJob turns the picked row number straight back into an
// index of this list. Names are written in their own language and stay untranslated, so users can
// find theirs whatever the screen shows now. The list is built once and returned by reference.
const std::vector<LoginScreen::Lang>& LoginScreen::langs() {
  static const std::vector<Lang> list = {
      {"en", "GB", "English"},          {"es", "ES", "Español"},    {"ar", "AE", "العربية"},
      {"ru", "RU", "Русский"},          {"br", "BR", "Português (Brasil)"},
      {"pt", "PT", "Português"},        {"hi", "IN", "हिन्दी"},      {"id", "ID", "Bahasa Indonesia"},
      {"tr", "TR", "Türkçe"},           {"fa", "IR", "فارسی"},      {"th", "TH", "ไทย"},
      {"tl", "PH", "Filipino"},         {"uz", "UZ", "Oʻzbekcha"},  {"kk", "KZ", "Қазақша"},
      {"tg", "TJ", "Тоҷикӣ"},           {"ky", "KG", "Кыргызча"},
  };
  return list;
}

// Builds the frame that stays for the screen's whole life: two slots, the window buttons and the
// scroll area. What goes into the slots is made by rebuild and replaced later, so signals are
// connected to the flow and the app here, not to form widgets.
LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent), flow_(new SignInFlow(this)) {
  setObjectName(QStringLiteral("signIn"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // The slot is permanent and only its content changes. It starts hidden and takes no room until
  // rebuildBrand finds the window wide enough. With stretches 5 and 6, a window 1100 px wide gives
  // about 500 px to the brand and 600 px to the form pane.
  brandSlot_ = new QWidget;
  brandLayout_ = new QVBoxLayout(brandSlot_);
  brandLayout_->setContentsMargins(0, 0, 0, 0);
  brandSlot_->setVisible(false);
  row->addWidget(brandSlot_, 5);

  auto* pane = new QWidget;
  auto* paneCol = new QVBoxLayout(pane);
  paneCol->setContentsMargins(0, 0, 0, 0);
  paneCol->setSpacing(0);
  auto* strip = new QWidget;
  strip->setFixedHeight(52);
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(8, 0, 8, 0);
  stripRow->addStretch(1);
  buttons_ = new WindowButtons;
  stripRow->addWidget(buttons_);
  paneCol->addWidget(new DragArea(strip));

  // The form scrolls vertically when the window is too low for the keypad and buttons. The
  // horizontal bar is off because the holder is resized to the viewport and the labels wrap.
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* holder = new QWidget;
  auto* holderCol = new QVBoxLayout(holder);
  // The bottom margin equals the 52 px strip above the scroll area, so the stretches centre the
  // form on the height of the whole pane and not just on the part below the strip.
  holderCol->setContentsMargins(32, 0, 32, 52);
  holderCol->addStretch(1);
  formSlot_ = new QWidget;
  formSlot_->setMaximumWidth(kFormMax);
  formSlot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  formLayout_ = new QVBoxLayout(formSlot_);
  formLayout_->setContentsMargins(0, 0, 0, 0);
  // Centred by stretches, not by alignment: the chip rows' height follows the
  // width the form really gets.
  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addStretch(1);
  // The form takes nearly all the width until it reaches kFormMax, then the side stretches share
  // the rest. In a 600 px pane the margins leave 536 px: the form gets 440 and each side 48. In a
  // 400 px pane the form gets almost all of the 336 px left.
  centre->addWidget(formSlot_, 1000);
  centre->addStretch(1);
  holderCol->addLayout(centre);
  holderCol->addStretch(1);
  scroll->setWidget(holder);
  paneCol->addWidget(scroll, 1);
  row->addWidget(pane, 6);

  // Keyboard input arrives here whichever child has the focus matters little to onKey, which
  // decides by the flow's step and tells the hook through its result whether the key was used.
  keys_ = new KeyHook(this, [this](QKeyEvent* e) { return onKey(e); });
  // The SMS code and the staff PIN send themselves once complete: a scan
  // typed there would be sent as one and count as a try.
  const QPointer<SignInFlow> flow(flow_);
  // The last function limits the refusal to the two steps that send themselves. The message is
  // passed as a function, so it is put into words when the form is drawn and follows a language
  // change.
  kit::refuseScans(
      this,
      [flow] {
        if (flow) flow->say([] { return kit::scanRefusedText(); });
      },
      [flow] { return flow && (flow->step() == Step::Code || flow->step() == Step::Pin); });
  // A change in the flow touches the form alone, so the brand panel is not rebuilt on each key
  // press or countdown second. An app notification may mean a new language or season, hence the
  // full rebuild.
  connect(flow_, &SignInFlow::changed, this, &LoginScreen::rebuildForm);
  connect(&App::I(), &App::notified, this, &LoginScreen::rebuild);
  // Both slots must be filled before this runs. A fresh widget has Qt's small default size, below
  // kBrandFrom, so this pass normally makes the form alone and the first wide resizeEvent adds the
  // panel.
  rebuild();
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::rebuild() {
  // The direction has to be set before the form is built, because buildHeader reads
  // layoutDirection to choose which way the back arrow points.
  setLayoutDirection(I18n::directionOf(I18n::lang()));
  buttons_->showTexts();
  rebuildBrand();
  rebuildForm();
}

void LoginScreen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const bool wide = width() >= kBrandFrom;
  // Rebuilds when the width crosses the limit or when a wide window has no panel yet. On a shown
  // screen, going from 880 to 920 px creates the panel and 920 to 880 drops it, while 1000 to 1100
  // leaves the existing one to its layout.
  if (wide != brandSlot_->isVisible() || (wide && !brand_)) rebuildBrand();
}

void LoginScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // rebuildForm gives focus to a new password field when the screen is visible or the old field
  // had it. A field built while the screen was hidden gets its focus here.
  if (password_) password_->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The colour is looked up at each paint, so a palette change needs a repaint and no stored
  // colour has to be refreshed.
  p.fillRect(rect(), st::c(kit::pal(this).neutral().background));
}

// ---------- brand panel ----------

int LoginScreen::choosePhrase() {
  // Lists saved from the server must be taken over before the phrases are counted, otherwise the
  // index would be picked for the wrong list length. Anything but an object is ignored and the
  // phrases already known to IntroPhrases are used.
  const Json& lists = Prefs::value(QStringLiteral("introLists"));
  if (lists.is_object()) IntroPhrases::takeServerLists(lists);
  const int count = int(IntroPhrases::of(I18n::lang()).size());
  // The last index stays empty on a first run or when the stored value is not an integer, so pick
  // can tell "nothing shown yet" from phrase 0. The new choice is saved at once for the next start
  // to compare with.
  std::optional<int> last;
  const Json& stored = Prefs::value(QStringLiteral("introLast"));
  if (stored.is_number_integer()) last = int(stored.get<qint64>());
  const int idx = IntroPhrases::pick(count, last);
  Prefs::set(QStringLiteral("introLast"), idx);
  return idx;
}

// Drops the old panel and, when the window is wide enough, makes a new one in the current language
// and season. Calling it again is harmless to the choice of phrase, since phraseIdx_ survives the
// panel.
void LoginScreen::rebuildBrand() {
  const bool wide = width() >= kBrandFrom;
  if (brand_) {
    brand_->hide();
    brand_->deleteLater();
    // deleteLater leaves the object alive until the event loop runs, so the QPointer would still
    // point to the retired panel. Clearing it by hand lets resizeEvent and brand() see that there
    // is none.
    brand_ = nullptr;
  }
  brandSlot_->setVisible(wide);
  if (!wide) return;
  // The phrase is chosen the first time the panel shows, then kept.
  if (!phraseIdx_) phraseIdx_ = choosePhrase();
  std::optional<Season> season = App::I().season();
  auto* panel = new BrandPanel(IntroPhrases::textOf(I18n::lang(), *phraseIdx_), season, brandSlot_);
  auto* drag = new DragArea(panel);
  brand_ = drag;
  brandLayout_->addWidget(drag);
}

// ---------- form ----------

void LoginScreen::rebuildForm() {
  // Asked before the old form is hidden, because hiding a widget takes its focus away and the
  // user's typing position in the password field would be lost.
  const bool hadFocus = password_ && password_->hasFocus();
  if (form_) {
    // Never delete here: the key or chip that asked for this redraw is inside it.
    form_->hide();
    form_->deleteLater();
  }
  form_ = buildForm();
  formLayout_->addWidget(form_);
  if (password_ && (hadFocus || isVisible())) password_->setFocus(Qt::OtherFocusReason);
}

// Puts together one complete form from top to bottom: header, subtitle, recent accounts, entry,
// error, keypad, buttons. It reads the flow and changes nothing in it. The returned widget has no
// parent until rebuildForm adds it to the slot.
QWidget* LoginScreen::buildForm() {
  const Step step = flow_->step();
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("signInForm"));
  auto* col = new QVBoxLayout(form);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Reset first, since the old field lives on until its deferred deletion. Only buildEntry in the
  // password step sets it again, so in other steps rebuildForm finds no field to focus.
  password_ = nullptr;

  col->addWidget(buildHeader());
  col->addSpacing(6);
  const QString number = ltr(flow_->dial()) + QLatin1Char(' ') + flow_->phone();
  QString subtitle;
  switch (step) {
    case Step::Phone:
      subtitle = flow_->staff() ? say("Номер телефона, который владелец указал у сотрудника")
                                : say("Номер владельца или сотрудника магазина");
      break;
    case Step::Code:
      // reuse means that this visit to the step sent no new SMS, so the text asks for the last
      // code received instead of claiming that one was just sent.
      subtitle =
          flow_->reuse()
              ? i18n::t(QStringLiteral("Введите последний код из SMS на {phone}. Нет кода — нажмите «Отправить ещё раз»"),
                        Json{{"phone", number}})
              : i18n::t(QStringLiteral("Отправили на {phone}"), Json{{"phone", number}});
      break;
    case Step::Password:
      subtitle = i18n::t(QStringLiteral("Пароль владельца для {phone}"), Json{{"phone", number}});
      break;
    case Step::Pin:
      subtitle = say("5 цифр — ПИН задаёт владелец в приложении");
      break;
  }
  auto* sub = new Label(subtitle, 16, 400, Tone::Muted);
  sub->setObjectName(QStringLiteral("subtitle"));
  sub->setWrap(true);
  col->addWidget(sub);
  col->addSpacing(24);

  if (step == Step::Phone) {
    // buildRecents returns null when there is nothing to offer, and then the gap below is left out
    // too.
    if (QWidget* recents = buildRecents()) {
      col->addWidget(recents);
      col->addSpacing(22);
    }
  }
  col->addWidget(buildEntry());

  // The flow's message is turned into text on each build, which is why an error on the screen
  // changes language together with the rest of the form.
  if (const auto& error = flow_->error()) {
    col->addSpacing(14);
    auto* text = new Label(*error, 15, 400);
    text->setObjectName(QStringLiteral("signInError"));
    text->setWrap(true);
    text->setColor(st::c(kErrorRed));
    // The box behind the text uses the same red at one tenth opacity, so the frame and the text
    // share one source colour.
    QColor soft = st::c(kErrorRed);
    soft.setAlphaF(0.10);
    auto* box = new Box(text, QMargins(12, 12, 12, 12), soft);
    box->setRadius(12);
    col->addWidget(box);
  }
  col->addSpacing(18);
  // A password can hold letters, so that step has a text field and no keypad. In the other steps a
  // pad key goes to flow_->key, the same entry point that onKey uses for the keyboard.
  if (step != Step::Password) {
    Numpad::Options o;
    o.onKey = [f = QPointer<SignInFlow>(flow_)](const QString& k) {
      if (f) f->key(k);
    };
    o.allowDecimal = false;
    o.keyHeight = 62;
    o.hardware = false;
    o.expand = false;
    auto* pad = new Numpad(o);
    // A keypad reads 1-2-3 from the left in every language.
    pad->setLayoutDirection(Qt::LeftToRight);
    pad->setObjectName(QStringLiteral("signInPad"));
    col->addWidget(pad);
    col->addSpacing(14);
  }
  col->addWidget(buildButtons());
  return form;
}

QWidget* LoginScreen::buildHeader() {
  const Step step = flow_->step();
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The phone step is the first one and has nothing to go back to. While a request runs the button
  // is disabled, matching SignInFlow::back, which ignores the call when busy.
  if (step != Step::Phone) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    auto* back = new IconButton(rtl ? kBackGlyphRtl : kBackGlyph, 24, [f = QPointer<SignInFlow>(flow_)] {
      if (f) f->back();
    });
    back->setObjectName(QStringLiteral("back"));
    back->setEnabled(!flow_->busy());
    row->addWidget(back);
  }
  QString title;
  switch (step) {
    case Step::Phone:
      title = flow_->staff() ? say("Вход сотрудника") : say("Вход в терминал");
      break;
    case Step::Code:
      title = say("Код из SMS");
      break;
    case Step::Password:
      title = say("Пароль");
      break;
    case Step::Pin:
      title = say("ПИН сотрудника");
      break;
  }
  auto* label = new Label(title, kTitlePx, kTitleWeight);
  label->setLetterSpacing(kTitleSpacing);
  label->setObjectName(QStringLiteral("stepTitle"));
  label->setWrap(true);
  row->addWidget(label, 1);
  auto* lang = new IconButton(kLangGlyph, 24, [s = QPointer<LoginScreen>(this)] {
    if (s) s->openLangs();
  });
  lang->setObjectName(QStringLiteral("langButton"));
  lang->setToolTip(say("Язык"));
  // Kept as the anchor for the language menu. Each redraw creates a new button, so this has to be
  // set on every build.
  langButton_ = lang;
  row->addWidget(lang);
  return header;
}

// Makes one chip per remembered account, or returns null when there are none. A tap signs in
// through quick, and the second callback removes the entry through forget, which emits changed and
// so redraws the list.
QWidget* LoginScreen::buildRecents() {
  const std::vector<Json> recents = SignInFlow::recents();
  if (recents.empty()) return nullptr;
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("recents"));
  auto* col = new QVBoxLayout(block);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new Label(say("Быстрый вход"), 13, 700, Tone::Muted));
  col->addSpacing(10);
  auto* chips = new QWidget;
  auto* wrap = new Wrap(10, 10, chips);
  // The chips capture this pointer and a copy of the record, so their callbacks depend neither on
  // the local list nor on the flow still being there.
  const QPointer<SignInFlow> f(flow_);
  for (const Json& r : recents) {
    // Trimmed for the test and the initial: a name made of spaces counts as empty, and the chip
    // then shows the phone number.
    const QString name = textOf(member(r, "name")).trimmed();
    const QString phone = textOf(member(r, "phone"));
    const bool staff = member(r, "staff") == true;
    auto* chip = new PersonChip(
        PersonChip::initialOf(name), name.isEmpty() ? phone : textOf(member(r, "name")),
        staff ? say("Сотрудник") : say("Владелец"),
        [f, r] {
          if (f) f->quick(r);
        },
        [f, r] {
          if (f) f->forget(r);
        });
    chip->setObjectName(QStringLiteral("recent"));
    chip->setToolTip(kit::plainTip(textOf(member(r, "dial")) + QLatin1Char(' ') + phone));
    // quick does nothing while a request runs, so the tap is switched off for that time.
    chip->setTapEnabled(!flow_->busy());
    wrap->addWidget(chip);
  }
  col->addWidget(chips);
  return block;
}

// Returns the input part of the step: country and phone, a password field, or code boxes. The
// phone and code widgets just display what the flow holds; the password field is the one that
// takes typing itself.
QWidget* LoginScreen::buildEntry() {
  const Step step = flow_->step();
  if (step == Step::Phone) {
    const Country& c = countries::countryByIso(flow_->iso());
    auto* dial = new Label(ltr(c.dial), 18, 600);
    // A dial code reads from the left even when the screen is laid out from right to left.
    dial->setLayoutDirection(Qt::LeftToRight);
    auto* caret = new Glyph(kDropDown, 18, Tone::Secondary);
    auto* inner = new QWidget;
    auto* ir = new QHBoxLayout(inner);
    ir->setContentsMargins(0, 0, 0, 0);
    ir->setSpacing(0);
    ir->addWidget(new Flag(c.iso, 26));
    ir->addSpacing(8);
    ir->addWidget(dial);
    ir->addSpacing(4);
    ir->addWidget(caret);
    auto* country = fixedBox(inner, QMargins(12, 0, 12, 0), [s = QPointer<LoginScreen>(this)] {
      if (s) s->openCountries();
    }, 64);
    country->setObjectName(QStringLiteral("countryButton"));
    country->setToolTip(say("Страна"));
    countryButton_ = country;

    // The placeholder and the number share one label. An empty phone gives the hint in light muted
    // type, while typed digits are bolder and spaced apart for reading back.
    const bool empty = flow_->phone().isEmpty();
    auto* phone = new Label(empty ? say("Номер телефона") : flow_->phone(), 24, empty ? 400 : 600,
                            empty ? Tone::Muted : Tone::Strong);
    phone->setObjectName(QStringLiteral("phoneText"));
    if (!empty) phone->setLetterSpacing(1.5);
    auto* display = fixedBox(phone, QMargins(18, 0, 18, 0), nullptr, 64);
    display->setObjectName(QStringLiteral("phoneDisplay"));
    auto* row = hbox({country, display}, 10);
    // Item 1 is the phone display: it takes all spare width and the country button keeps its
    // natural size.
    static_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
    return row;
  }
  if (step == Step::Password) {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("password"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(say("Пароль"));
    // Restores what was typed before the redraw. It runs before textChanged is connected, so
    // filling the field does not write the same text back into the flow.
    field->setText(flow_->password());
    // The style sheet sets the size in pixels, so the user's text scale is applied by hand: 20 px
    // at a scale of 1.25 becomes 25 px.
    field->setStyleSheet(QStringLiteral("font-size: %1px;").arg(qRound(20 * st::textScale())));
    const QPointer<SignInFlow> f(flow_);
    connect(field, &QLineEdit::textChanged, flow_, [f](const QString& t) {
      if (f) f->setPassword(t);
    });
    connect(field, &QLineEdit::returnPressed, flow_, [f] {
      if (f) f->next();
    });
    password_ = field;
    return field;
  }
  // Code and Pin are the two steps left at this point. They share one widget and differ in the
  // number of boxes and the pin flag.
  const bool pin = step == Step::Pin;
  auto* boxes = new CodeBoxes(pin ? SignInFlow::kPinDigits : SignInFlow::kCodeDigits, flow_->entry(), pin, lastBox_);
  boxes->setObjectName(QStringLiteral("codeBoxes"));
  // Updated after the boxes are made, so they receive the length from the previous drawing
  // together with the current entry. Going from two digits to three passes 2 and then stores 3.
  // Before the first drawing it is -1.
  lastBox_ = int(flow_->entry().size());
  return boxes;
}

// Phone and Password need an explicit continue button. Code and Pin have none, because
// SignInFlow::key sends the entry when its last digit is typed.
QWidget* LoginScreen::buildButtons() {
  const Step step = flow_->step();
  const bool busy = flow_->busy();
  const QPointer<SignInFlow> f(flow_);
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  if (step == Step::Phone || step == Step::Password) {
    auto* cont = new Button(busy ? QString() : say("Продолжить"), Button::Kind::Filled, [f] {
      if (f) f->next();
    });
    cont->setObjectName(QStringLiteral("continue"));
    cont->setEnabled(!busy);
    cont->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cont->setFixedHeight(56);
    if (busy) {
      // Both widgets sit in the same grid cell, so the spinner lies over the empty, disabled
      // button and the form keeps its height while waiting.
      auto* stack = new QWidget;
      auto* g = new QGridLayout(stack);
      g->setContentsMargins(0, 0, 0, 0);
      g->addWidget(cont, 0, 0);
      g->addWidget(new Spinner(24, Tone::OnPrimary), 0, 0, Qt::AlignCenter);
      col->addWidget(stack);
    } else {
      col->addWidget(cont);
    }
  }
  if (step == Step::Code) {
    // The flow emits changed each second of the countdown, so this text is rebuilt with a lower
    // number until wait reaches 0 and the button becomes usable.
    const int wait = flow_->wait();
    const QString text = wait == 0 ? say("Отправить ещё раз")
                                   : i18n::t(QStringLiteral("Отправить ещё раз через {s} с"), Json{{"s", wait}});
    auto* resend = new Button(text, Button::Kind::Text, [f] {
      if (f) f->resend();
    });
    resend->setObjectName(QStringLiteral("resend"));
    resend->setEnabled(wait == 0 && !busy);
    col->addWidget(resend, 0, Qt::AlignHCenter);
  }
  if (step == Step::Phone) {
    auto* toggle = new Button(flow_->staff() ? say("Войти как владелец") : say("Я сотрудник — войти по ПИН"),
                              Button::Kind::Text, [f] {
                                if (f) f->toggleStaff();
                              });
    toggle->setObjectName(QStringLiteral("staffToggle"));
    col->addWidget(toggle, 0, Qt::AlignHCenter);
  }
  // These steps have no continue button to carry a spinner, so it gets a row of its own.
  if (busy && (step == Step::Code || step == Step::Pin)) {
    auto* spin = new Spinner(24);
    spin->setObjectName(QStringLiteral("busySpinner"));
    col->addWidget(spin, 0, Qt::AlignHCenter);
  }
  return box;
}

// ---------- keys ----------

bool LoginScreen::onKey(QKeyEvent* e) {
  // A held key counts once. Returning false means the key was not used here and may go on to other
  // handlers.
  if (e->type() != QEvent::KeyPress || e->isAutoRepeat()) return false;
  if (!isVisible() || !Layers::isOnTop(this)) return false;
  // The password field handles its own typing and Enter. Taking digits here would keep them out of
  // the password.
  if (flow_->step() == Step::Password) return false;
  const QString text = e->text();
  // Compares with ASCII digits on purpose of range: Arabic or Persian digits from a keyboard are
  // not taken, and the flow receives the same ten characters that the keypad sends.
  if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
    flow_->key(text);
    return true;
  }
  if (e->key() == Qt::Key_Backspace) {
    // "<" is the flow's sign for deleting the last character.
    flow_->key(QStringLiteral("<"));
    return true;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    flow_->next();
    return true;
  }
  return false;
}

// ---------- menus ----------

void LoginScreen::openCountries() { countryJob(QPointer<LoginScreen>(this)); }

void LoginScreen::openLangs() { langJob(QPointer<LoginScreen>(this)); }

// Static and given a QPointer because the screen can go away while the menu is open. Up to the
// co_await the code runs inside openCountries, so s is still valid there; after it, s must be
// checked before use.
QCoro::Task<void> LoginScreen::countryJob(QPointer<LoginScreen> s) {
  std::vector<QWidget*> rows;
  int current = -1;
  const auto& all = countries::all();
  for (int i = 0; i < int(all.size()); ++i) {
    const Country& c = all[size_t(i)];
    if (c.iso == s->flow_->iso()) current = i;
    auto* dial = new Label(ltr(c.dial), 16, 700);
    dial->setFixedWidth(56);
    dial->setLayoutDirection(Qt::LeftToRight);
    auto* name = new Label(c.name, 15, 400, Tone::Secondary);
    auto* row = hbox({new Flag(c.iso, 26), dial, name}, 0);
    auto* l = static_cast<QHBoxLayout*>(row->layout());
    // The spacing becomes an item of the layout and shifts those after it: flag 0, gap 1, dial 2,
    // name 3. That is why the stretch below goes to index 3.
    l->insertSpacing(1, 12);
    l->setStretch(3, 1);
    row->setObjectName(QStringLiteral("country_") + c.iso);
    rows.push_back(row);
  }
  kit::MenuOptions o;
  o.current = current;
  o.minWidth = 300;
  o.maxHeight = 460;
  // A redraw may have retired the button, in which case the menu opens from the screen itself.
  QWidget* anchor = s->countryButton_ ? s->countryButton_.data() : s.data();
  const std::optional<int> picked = co_await kit::menu(anchor, std::move(rows), o);
  // No choice means the menu was closed without picking, and the country stays as it was.
  if (!s || !picked) co_return;
  s->flow_->chooseCountry(all[size_t(*picked)].iso);
}

// Works like countryJob, with the rows in the order of langs(). Here the choice goes to the App
// and not to the flow, since the language belongs to the whole till.
QCoro::Task<void> LoginScreen::langJob(QPointer<LoginScreen> s) {
  std::vector<QWidget*> rows;
  int current = -1;
  for (int i = 0; i < int(langs().size()); ++i) {
    const Lang& lang = langs()[size_t(i)];
    if (I18n::lang() == QLatin1String(lang.code)) current = i;
    auto* row = hbox({new Flag(QString::fromLatin1(lang.flag), 24), new Label(QString::fromUtf8(lang.name), 15, 500)}, 12);
    static_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
    row->setObjectName(QStringLiteral("lang_") + QString::fromLatin1(lang.code));
    rows.push_back(row);
  }
  kit::MenuOptions o;
  o.current = current;
  o.minWidth = 260;
  o.maxHeight = 460;
  QWidget* anchor = s->langButton_ ? s->langButton_.data() : s.data();
  const std::optional<int> picked = co_await kit::menu(anchor, std::move(rows), o);
  if (!s || !picked) co_return;
  App::I().setLang(QString::fromLatin1(langs()[size_t(*picked)].code));
}
