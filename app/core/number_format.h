#pragma once

#include <QString>
#include <QStringView>

namespace orvel {

// Thousands separated by a plain space ("1 234 567"), as every number shown in a text.
// The Russian locale would use U+00A0, which looks the same but does not match a typed space.
QString grouped(qint64 n);

// The Russian word form that goes with a count: `one` for 1, 21, 101 («сцена»), `few` for 2–4, 22–24
// («сцены»), `many` for 0, 5–20, 111–114 and the rest («сцен»). Negative counts take the form of their magnitude.
QString plural_form(qint64 n, QStringView one, QStringView few, QStringView many);

// The count, grouped, followed by its word form: «1 сцена», «22 сцены», «1 500 сцен».
QString plural_count(qint64 n, QStringView one, QStringView few, QStringView many);

}  // namespace orvel
