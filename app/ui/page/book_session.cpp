#include "app/ui/page/book_session.h"

#include "app/core/backup.h"
#include "app/core/storage.h"

#include <QCoreApplication>
#include <QEvent>

namespace orvel {

BookSession::BookSession(QObject* parent) : QObject(parent) {}

void BookSession::wait_for_writes() {
    if (_store) _store->wait_for_writes();
    // What the ended saves set going (the save label, the totals, the predictor) is posted
    // to the session: it runs now as well.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

}  // namespace orvel
