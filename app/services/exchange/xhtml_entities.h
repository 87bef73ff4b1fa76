#pragma once

#include <QString>
#include <QStringView>
#include <QXmlStreamEntityResolver>

#include <optional>

namespace orvel {

// The character of an XHTML 1.0 named entity ("nbsp" → U+00A0, "mdash" → U+2014), or
// nothing for a name outside the set. XML's own five are left to the XML reader.
std::optional<char32_t> xhtml_entity(QStringView name);

// Gives QXmlStreamReader the XHTML entity set for documents that use it without declaring it
// (chapters with the XHTML 1.1 doctype, whose external DTD is never fetched, and without any
// doctype). The replacement is always one plain character, never markup.
class XhtmlEntityResolver : public QXmlStreamEntityResolver {
public:
    QString resolveUndeclaredEntity(const QString& name) override;
};

}  // namespace orvel
