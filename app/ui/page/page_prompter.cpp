/*
 * Picks the prompter a page asks through and turns a UserError from a store call into a warning
 * and a false result.
 */
#include "app/ui/page/page_prompter.h"

#include "app/config/user_error.h"
#include "app/ui/page/prompter.h"

namespace orvel {

bool guarded_store_call(Prompter& prompter, QWidget* parent, const QString& title,
                        const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const UserError& error) {
        prompter.warning(parent, title, error.message());
        return false;
    }
}

// Both are defined here, where Prompter is a complete type, as unique_ptr needs to delete it.
PagePrompter::PagePrompter() = default;
PagePrompter::~PagePrompter() = default;

Prompter& PagePrompter::get() {
    if (provider_) return provider_();
    if (!own_) own_ = std::make_unique<QtPrompter>();
    return *own_;
}

bool PagePrompter::guard(QWidget* parent, const QString& title, const std::function<void()>& call) {
    return guarded_store_call(get(), parent, title, call);
}

}  // namespace orvel
