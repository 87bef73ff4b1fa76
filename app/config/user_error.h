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

// The text of a failure as the window shows it: a UserError's own sentence, otherwise what
// the failure says of itself.
inline QString failure_message(const std::exception& failure) {
    if (const auto* user = dynamic_cast<const UserError*>(&failure)) return user->message();
    return QString::fromUtf8(failure.what());
}

}  // namespace orvel
