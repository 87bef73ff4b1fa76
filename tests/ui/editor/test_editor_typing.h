#pragma once

// QTest::keyClicks only types Latin-1; the manuscript is Russian. This sends one real
// key press and release per character, with the key code Qt gives that letter.

#include <QTest>

inline void type_text(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        const auto key = Qt::Key(ch.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(ch), Qt::NoModifier);
    }
}
