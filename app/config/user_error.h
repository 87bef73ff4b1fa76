#pragma once

#include <QString>
#include <stdexcept>

namespace orvel {

// A failure meant for the author: its message is a finished Russian sentence that the
// window shows unchanged. Kinds that callers must tell apart derive from it.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

}  // namespace orvel
