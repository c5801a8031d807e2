#pragma once
// The sign-in screen the root view shows while the till has no session: the
// brand panel (from 900 px wide) and the form of the current step, drawn from
// a SignInFlow that keeps the state between redraws.

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class KeyHook;
class QKeyEvent;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SignInFlow;
class WindowButtons;

class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBrandFrom = 900;  // narrower windows show the form alone
  static constexpr int kFormMax = 440;

  struct Lang {
    const char* code;
    const char* flag;
    const char* name;
  };
  // The language menu, in its order.
  static const std::vector<Lang>& langs();

  explicit LoginScreen(QWidget* parent = nullptr);
  ~LoginScreen() override;

  SignInFlow* flow() const { return flow_; }
  QWidget* brand() const { return brand_; }
  QWidget* form() const { return form_; }
  // The intro phrase shown, -1 for the motto; none before the brand panel showed.
  std::optional<int> phraseIdx() const { return phraseIdx_; }

  // The menus, as the country button and the language button open them.
  void openCountries();
  void openLangs();

  // The key rule around the form: true when the key was taken.
  bool onKey(QKeyEvent* e);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  void rebuildBrand();
  void rebuildForm();
  QWidget* buildBrand();
  QWidget* buildForm();
  QWidget* buildHeader();
  QWidget* buildRecents();
  QWidget* buildEntry();
  QWidget* buildButtons();
  int choosePhrase();
  static QCoro::Task<void> countryJob(QPointer<LoginScreen> s);
  static QCoro::Task<void> langJob(QPointer<LoginScreen> s);

  SignInFlow* flow_;
  KeyHook* keys_;
  WindowButtons* buttons_ = nullptr;
  QWidget* brandSlot_;
  QVBoxLayout* brandLayout_;
  QPointer<QWidget> brand_;
  QWidget* formSlot_;
  QVBoxLayout* formLayout_;
  QPointer<QWidget> form_;
  QPointer<QLineEdit> password_;
  QPointer<QWidget> countryButton_;
  QPointer<QWidget> langButton_;
  std::optional<int> phraseIdx_;
  int lastBox_ = -1;
};
