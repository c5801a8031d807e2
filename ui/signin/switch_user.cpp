/*
 * Asks for confirmation, wording the question by how many records are unsent, and signs the
 * session out only on a yes.
 */
#include "ui/signin/switch_user.h"

#include "core/base/i18n.h"
#include "core/session/session.h"
#include "core/session/sync.h"
#include "ui/kit/parts.h"

#include <QPointer>

namespace signin {

QCoro::Task<void> switchUser(QWidget* context) {
  QPointer<QWidget> ctx(context);
  // Read once, before the question opens: 0 gives the plain wording, while 3 puts 3 in place of
  // {n}.
  const qint64 n = Sync::pendingCount();
  const QString title = i18n::t(QStringLiteral("Сменить кассира?"));
  const QString text =
      n < 1 ? i18n::t(QStringLiteral("Вы выйдете, и следующий кассир войдёт по своему номеру и ПИН."))
            : I18n::tr(QStringLiteral("Неотправленных записей: {n}. Сначала отправим их, затем откроется вход."),
                       Json{{"n", n}});
  const QString yes = i18n::t(QStringLiteral("Сменить"));
  const bool ok = co_await kit::confirm(ctx, title, text, yes);
  if (!ok) co_return;
  co_await App::I().signOut(false);
}

}  // namespace signin
