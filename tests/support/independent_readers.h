#pragma once
// Reads what the program wrote with readers that share no code with it: Python's csv module for
// delimited text, poppler's pdfinfo and pdftotext for PDF files.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvalis::test {

// The rows Python's csv reader finds in UTF-8 bytes (a leading byte-order mark is dropped, as
// "utf-8-sig" does), with the given delimiter. `error` is set when the reader could not run.
QList<QStringList> read_delimited(const QByteArray& bytes, char delimiter, QString* error = nullptr);

// What poppler makes of a PDF file: its page count (0 when pdfinfo refused it) and its text,
// pages separated by form feeds, in compatibility normal form (NFKC).
struct PdfReadBack {
    int pages = 0;
    QString text;
    QString log; // pdfinfo's and pdftotext's complaints
};
PdfReadBack read_pdf(const QString& path);

// A file's bytes; empty when it cannot be read.
QByteArray file_bytes(const QString& path);

// True when pdfinfo and pdftotext are on the path (Debian package poppler-utils).
bool have_poppler();

} // namespace orvalis::test
