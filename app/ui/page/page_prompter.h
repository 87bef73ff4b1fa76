#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace orvel {

class Prompter;

// Runs one store operation of a page or a window command. A refusal of the store (full disk,
// write lock, a closed book: a UserError with its finished sentence) is shown as a warning
// titled `title` with the store's sentence unchanged, and the answer is false; whatever the
// author typed stays where it is, because nothing after the failed call runs. Any other
// failure is a fault and goes on to the crash report.
bool guarded_store_call(Prompter& prompter, QWidget* parent, const QString& title,
                        const std::function<void()>& call);

// Where a studio page asks its questions: the window hands every page a provider of its own
// prompter (looked up at each question, since the window may replace it). Without one, Qt's
// own boxes ask.
class PagePrompter {
public:
    PagePrompter();
    ~PagePrompter();
    PagePrompter(const PagePrompter&) = delete;
    PagePrompter& operator=(const PagePrompter&) = delete;

    void set(std::function<Prompter&()> provider) { provider_ = std::move(provider); }
    Prompter& get();
    Prompter* operator->() { return &get(); }

    // guarded_store_call through this prompter.
    bool guard(QWidget* parent, const QString& title, const std::function<void()>& call);

private:
    std::function<Prompter&()> provider_;
    std::unique_ptr<Prompter> own_;
};

}  // namespace orvel
