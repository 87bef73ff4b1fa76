#pragma once

// One studio page on a book of its own, as the page tests build it: a fresh book folder in a
// temporary directory, its store, a scripted prompter and the page asking it. A test class
// takes it as a second base beside QObject, calls `open_book()` and `make_page()` from
// `init()` and `close_book()` from `cleanup()`, and presses the page's buttons with `click()`
// as the author does, so a button that lost its connection fails the test that needs it.

#include "app/core/storage.h"
#include "core/test_storage_support.h"
#include "ui/support/scripted_prompter.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

namespace orvel::test {

template <class Page>
class PageFixture {
protected:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;
    std::unique_ptr<ScriptedPrompter> prompter_;
    std::unique_ptr<Page> page_;

    // A new temporary directory with a book in it (in `subfolder` of it when given) and a
    // fresh prompter; no page yet.
    void open_book(const QString& subfolder = {}) {
        close_book();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        const QString folder = subfolder.isEmpty() ? dir_->path() : dir_->filePath(subfolder);
        QDir().mkpath(folder);
        store_ = std::make_unique<Storage>(folder);
        prompter_ = std::make_unique<ScriptedPrompter>();
    }

    // Reopens the store on `folder` (the page goes first, since it may hold the old store).
    void reopen_store(const QString& folder) {
        page_.reset();
        store_ = std::make_unique<Storage>(folder);
    }

    // The page, built from `args`, with its questions going to the scripted prompter.
    template <class... Args>
    Page& make_page(Args&&... args) {
        page_ = std::make_unique<Page>(std::forward<Args>(args)...);
        page_->set_prompter([this]() -> Prompter& { return *prompter_; });
        return *page_;
    }

    // The page on the screen, for tests where what it lays out or shows matters.
    void show_page() {
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
    }

    void close_book() {
        page_.reset();
        store_.reset();
        prompter_.reset();
        dir_.reset();
    }

    // A left click in the middle of `button`, as the author's mouse gives it: a disabled
    // button takes no click and does nothing. A button the page keeps hidden cannot be
    // clicked at all, so that is a failure of its own.
    static void click(QAbstractButton* button) {
        QVERIFY(button);
        QVERIFY2(button->isVisibleTo(button->window()), qPrintable(button->text() + QStringLiteral(" is hidden")));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The sqlite3 shell's answer to `sql` on the book's database.
    QString shell(const QString& sql) const { return sqlite3_shell(store_->db_path(), sql + u'\n'); }
};

}  // namespace orvel::test
