// Reading and writing the editor's documents: UTF-8 text without a
// byte-order mark. A file that is not valid UTF-8 is read byte for byte as
// Latin-1 and written back the same way. Every line keeps its own line end
// (LF, CR LF, a lone CR, U+2029), so that a document opened and saved again
// without an edit gives back its very bytes; lines that a document did not
// have get LF, the platform's line end.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vt {

// How a line ends. None only for a document's last line.
enum class LineEnd : int8_t {
    LF = 0,
    CRLF = 1,
    CR = 2,
    Paragraph = 3,    // U+2029
    FrameStart = 4,   // U+FDD0 and U+FDD1, which the text box also takes as
    FrameEnd = 5,     // line breaks
    None = 6,
};

// The characters of a line end ("" for None).
QString LineEndText(LineEnd e);

struct DocumentLine {
    QString text;  // without its line end
    LineEnd end = LineEnd::None;
};

struct DocumentText {
    // At least one line; only the last one has no line end.
    std::vector<DocumentLine> lines{DocumentLine{}};
    bool latin1 = false;  // read as Latin-1 (not valid UTF-8)

    // The lines of a text, split at every kind of line end.
    static DocumentText FromText(const QString& text);
    // The lines joined with their own line ends.
    QString Joined() const;
};

class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file; throws DocumentError when it cannot be read.
DocumentText ReadDocument(const QString& path);
// The bytes of the document (Latin-1 only when it was read so and every
// character still fits it, else UTF-8).
QByteArray DocumentBytes(const DocumentText& doc);
// Deletes the file (ignoring any failure), then writes the bytes from the
// file's first byte; throws DocumentError when the write fails.
void WriteDocument(const QString& path, const DocumentText& doc);

}  // namespace vt
