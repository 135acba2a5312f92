// Reading and writing the editor's documents: UTF-8 text without a
// byte-order mark. A file that is not valid UTF-8 is read byte for byte as
// Latin-1 and written back the same way; a file with CR LF line ends gets
// them back when it is saved. The text box itself holds bare line feeds.
#pragma once

#include <QString>
#include <stdexcept>

namespace vt {

struct DocumentForm {
    bool latin1 = false;  // read as Latin-1 (not valid UTF-8)
    bool crlf = false;    // its line ends were CR LF
};

struct DocumentText {
    QString text;
    DocumentForm form;
};

class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file; throws DocumentError when it cannot be read.
DocumentText ReadDocument(const QString& path);
// The bytes the text becomes in the given form (Latin-1 only when every
// character fits it, else UTF-8).
QByteArray DocumentBytes(const QString& text, const DocumentForm& form);
// Deletes the file (ignoring any failure), then writes the bytes from the
// file's first byte; throws DocumentError when the write fails.
void WriteDocument(const QString& path, const QString& text, const DocumentForm& form);

}  // namespace vt
