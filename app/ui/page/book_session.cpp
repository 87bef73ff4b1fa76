#include "app/ui/page/book_session.h"

#include "app/core/backup.h"
#include "app/core/storage.h"

namespace orvel {

BookSession::BookSession(QObject* parent) : QObject(parent) {}

}  // namespace orvel
