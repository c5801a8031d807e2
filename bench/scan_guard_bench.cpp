// What telling a scanner from a person costs a key on the one UI thread.
// Prints "name value unit" lines; the times are processor time of this
// thread per key (press and release), so a loaded machine does not stretch
// them.
//
//   scan_rule_key_ns          the timing rule alone, per key
//   field_alone_key_us        a key sent straight to a search field, past
//                             the guard: the field's own work
//   guard_field_key_us        the same key through the window and the guard
//   guard_dialog_person_key_us  a person's key into a dialog's field: held,
//                             then sent on
//   guard_dialog_scan_key_us  a scan's key into a dialog: held, then dropped
//
//   scan_guard_bench          20 000 codes of 13 digits for each figure
//   scan_guard_bench --small  500 codes (the smoke test)
#include "bench/bench_shop.h"
#include "bench/bench_window.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"
#include "ui/kit/scan_guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <qcoro/qcorotask.h>

namespace {

constexpr const char* kCode = "4600000000017";

void key(QObject* to, quint64 t, int k, const QString& text) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent e(type, k, Qt::NoModifier, text);
    e.setTimestamp(t);
    QCoreApplication::sendEvent(to, &e);
  }
}

// Types `codes` codes gapMs a key apart into `to` (a window, or a field
// straight), each then Enter; returns the processor time per key in
// microseconds.
double typeCodes(QObject* window, QLineEdit* field, int codes, int gapMs, quint64& t) {
  const QString code = QString::fromLatin1(kCode);
  const double cpu0 = bench::threadCpuMs();
  for (int i = 0; i < codes; ++i) {
    t += 10000;
    for (QChar c : code) key(window, t += quint64(gapMs), Qt::Key_0 + c.digitValue(), QString(c));
    key(window, t += quint64(gapMs), Qt::Key_Return, QStringLiteral("\r"));
    field->clear();
  }
  return (bench::threadCpuMs() - cpu0) * 1000.0 / (double(codes) * double(code.size() + 1));
}

QCoro::Task<void> show(QWidget* page, Dialog* d) { co_await Dialog::exec(page, d); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
  const int codes = small ? 500 : 20000;
  bench::loadLook();

  // The rule alone.
  {
    ScanBurst burst;
    const QString code = QString::fromLatin1(kCode);
    std::vector<QString> keys;
    for (QChar c : code) keys.emplace_back(c);
    const double cpu0 = bench::threadCpuMs();
    quint64 t = 0;
    const int runs = codes * 10;
    for (int i = 0; i < runs; ++i) {
      t += 10000;
      for (const QString& k : keys) burst.key(k, t += 8);
      burst.end(t += 8);
    }
    std::printf("scan_rule_key_ns %.1f ns\n",
                (bench::threadCpuMs() - cpu0) * 1e6 / (double(runs) * double(keys.size() + 1)));
  }

  bench::Window w = bench::openWindow();
  auto* page = new QWidget;
  auto* field = new QLineEdit(page);
  kit::takeScans(field);
  w.layers->setPage(page);
  w.window->show();
  QApplication::processEvents();
  field->setFocus();
  QApplication::processEvents();
  QWindow* window = w.window->windowHandle();
  quint64 t = 1000;

  std::printf("field_alone_key_us %.2f us\n", typeCodes(field, field, codes, 8, t));
  std::printf("guard_field_key_us %.2f us\n", typeCodes(window, field, codes, 8, t));

  auto* dialog = new Dialog(QStringLiteral("Окно"), 400);
  auto* entry = new QLineEdit;
  dialog->body()->addWidget(entry);
  dialog->setFocusTarget(entry);
  // The notice of a refused scan is shown once and stays: its showing is not the guard's cost.
  dialog->onScan = [] { return false; };
  QCoro::Task<void> open = show(page, dialog);
  QApplication::processEvents();
  std::printf("guard_dialog_person_key_us %.2f us\n", typeCodes(window, entry, codes / 10, 150, t));
  std::printf("guard_dialog_scan_key_us %.2f us\n", typeCodes(window, entry, codes, 8, t));
  dialog->finish();
  QApplication::processEvents();
  delete w.window;
  return 0;
}
