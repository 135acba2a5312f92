/*
 * Turns the bytes of a file into lines that each remember their own line end, and turns such lines
 * back into bytes. Reading runs from ReadDocument through the decoding to FromText; writing runs
 * from WriteDocument through DocumentBytes to Joined. FromText and Joined mirror each other, so
 * splitting a text and joining it gives the same text. The latin1 flag set while reading decides
 * which encoding DocumentBytes tries first.
 */
#include "editor/documents.h"

#include <QFile>
#include <QStringDecoder>

namespace vt {

QString LineEndText(LineEnd e) {
    switch (e) {
    case LineEnd::LF: return QStringLiteral("\n");
    case LineEnd::CRLF: return QStringLiteral("\r\n");
    case LineEnd::CR: return QStringLiteral("\r");
    case LineEnd::Paragraph: return QString(QChar(0x2029));
    case LineEnd::FrameStart: return QString(QChar(0xFDD0));
    case LineEnd::FrameEnd: return QString(QChar(0xFDD1));
    case LineEnd::None: break;
    }
    return QString();
}

DocumentText DocumentText::FromText(const QString& text) {
    DocumentText d;
    // A new DocumentText already holds one empty line, which would otherwise stand before the real
    // ones.
    d.lines.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        LineEnd end;
        qsizetype width = 1;
        switch (text[i].unicode()) {
        case '\n': end = LineEnd::LF; break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
                end = LineEnd::CRLF;
                width = 2;
            } else {
                end = LineEnd::CR;
            }
            break;
        case 0x2029: end = LineEnd::Paragraph; break;
        case 0xFDD0: end = LineEnd::FrameStart; break;
        case 0xFDD1: end = LineEnd::FrameEnd; break;
        default: continue;
        }
        d.lines.push_back({text.mid(start, i - start), end});
        // Steps over the second character of CR LF. In "ab\r\ncd" the CR is at 2, so i becomes 3
        // and start 4, and the scan goes on at "c".
        i += width - 1;
        start = i + 1;
    }
    // Added even when nothing is left: "a\n" gives "a" with LF and "" with None, and an empty text
    // gives one empty line.
    d.lines.push_back({text.mid(start), LineEnd::None});
    return d;
}

QString DocumentText::Joined() const {
    QString out;
    for (const auto& l : lines) {
        out += l.text;
        out += LineEndText(l.end);
    }
    return out;
}

DocumentText ReadDocument(const QString& path) {
    if (path.isEmpty()) throw DocumentError("empty path");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DocumentError(f.errorString().toStdString());
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw DocumentError(f.errorString().toStdString());
    f.close();

    // A byte-order mark stays in the text, so that it is written back.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    bool latin1 = false;
    // One bad sequence is enough to decode the whole file again as Latin-1, where each byte maps
    // to one character and can be restored.
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes);
        latin1 = true;
    }
    DocumentText d = DocumentText::FromText(text);
    d.latin1 = latin1;
    return d;
}

QByteArray DocumentBytes(const DocumentText& doc) {
    const QString t = doc.Joined();
    if (doc.latin1) {
        bool fits = true;
        // A single character above 0xFF, such as U+20AC, sends the whole document to UTF-8,
        // because toLatin1 cannot represent it.
        for (QChar c : t)
            if (c.unicode() > 0xFF) {
                fits = false;
                break;
            }
        if (fits) return t.toLatin1();
    }
    return t.toUtf8();
}

void WriteDocument(const QString& path, const DocumentText& doc) {
    if (path.isEmpty()) throw DocumentError("empty path");
    QFile::remove(path);
    QByteArray bytes = DocumentBytes(doc);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw DocumentError(f.errorString().toStdString());
    if (f.write(bytes) != bytes.size()) throw DocumentError(f.errorString().toStdString());
    // QFile buffers what it is given, so a write error may show up only here or at the close.
    if (!f.flush()) throw DocumentError(f.errorString().toStdString());
    f.close();
    if (f.error() != QFileDevice::NoError) throw DocumentError(f.errorString().toStdString());
}

}  // namespace vt
