#pragma once
// Reads what the program wrote with readers that share no code with it: Python's csv module for
// delimited text, poppler's pdfinfo and pdftotext for PDF files.

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace orvalis::test {

// The rows Python's csv reader finds in UTF-8 bytes (a leading byte-order mark is dropped, as
// "utf-8-sig" does), with the given delimiter. `error` is set when the reader could not run.
QList<QStringList> read_delimited(const QByteArray& bytes, char delimiter, QString* error = nullptr);

// What poppler makes of a PDF file: its page count (0 when pdfinfo refused it) and its text,
// pages separated by form feeds, exactly as pdftotext gives it.
struct PdfReadBack {
    int pages = 0;
    QString text;
    QString log; // pdfinfo's and pdftotext's complaints
};
PdfReadBack read_pdf(const QString& path);

// One word of a PDF page as `pdftotext -bbox` finds it: its box in points, from the page's
// top left corner.
struct PdfWord {
    int page = 0; // from 0
    QRectF box;
    QString text;
};
// Every word of the file, page by page; empty with `error` set when pdftotext failed.
QList<PdfWord> read_pdf_words(const QString& path, QString* error = nullptr);

// A file's bytes; empty when it cannot be read.
QByteArray file_bytes(const QString& path);

// True when pdfinfo and pdftotext are on the path (Debian package poppler-utils).
bool have_poppler();

} // namespace orvalis::test
