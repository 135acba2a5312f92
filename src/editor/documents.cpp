#include "editor/documents.h"

#include <QFile>
#include <QStringDecoder>

namespace vt {

DocumentText ReadDocument(const QString& path) {
    if (path.isEmpty()) throw DocumentError("empty path");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DocumentError(f.errorString().toStdString());
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw DocumentError(f.errorString().toStdString());
    f.close();

    DocumentText d;
    // A byte-order mark stays in the text, so that it is written back.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes);
        d.form.latin1 = true;
    }
    if (text.contains(QStringLiteral("\r\n"))) {
        d.form.crlf = true;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    d.text = text;
    return d;
}

QByteArray DocumentBytes(const QString& text, const DocumentForm& form) {
    QString t = text;
    if (form.crlf) t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (form.latin1) {
        bool fits = true;
        for (QChar c : t)
            if (c.unicode() > 0xFF) {
                fits = false;
                break;
            }
        if (fits) return t.toLatin1();
    }
    return t.toUtf8();
}

void WriteDocument(const QString& path, const QString& text, const DocumentForm& form) {
    if (path.isEmpty()) throw DocumentError("empty path");
    QFile::remove(path);
    QByteArray bytes = DocumentBytes(text, form);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw DocumentError(f.errorString().toStdString());
    if (f.write(bytes) != bytes.size()) throw DocumentError(f.errorString().toStdString());
    if (!f.flush()) throw DocumentError(f.errorString().toStdString());
    f.close();
    if (f.error() != QFileDevice::NoError) throw DocumentError(f.errorString().toStdString());
}

}  // namespace vt
