#pragma once
// The station's texts are 8-bit bytes; its windows show them as Latin-1, so
// every byte comes back from a widget as it went in.

#include <QByteArray>
#include <QString>

#include <string>

namespace quorvel {

inline QString latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// A character beyond Latin-1 (which only typing can bring in) becomes '?'.
inline std::string bytesOf(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    return std::string(latin.constData(), std::size_t(latin.size()));
}

}  // namespace quorvel
