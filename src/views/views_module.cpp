// The module's entry point: what the page reaches through `views()`.
#include "ui/views.h"
#include "views/report.h"
#include "views/value_charts.h"

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>

namespace orvalis {
namespace {

// Gives the page the chart panel through its ChartsView side; with a non-null parent, Qt's
// parent–child ownership deletes the panel along with the parent.
ChartsView* make_charts(QWidget* parent)
{
    return new ChartPanel(parent);
}

PrintOutcome print_report(QWidget* parent, const std::function<ReportContent()>& content,
                          const QString& document_name, const QString& dialog_title)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    printer.setDocName(document_name);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(dialog_title);
    // Returns before `content` is called, so a cancelled dialog never builds the report.
    if (dialog.exec() != QDialog::Accepted)
        return PrintOutcome::Cancelled;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor on every way out of this function, including an exception from
    // `render_report`.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    render_report(printer, content());
    return PrintOutcome::Printed;
}

// The three entry points in the order ViewsModule declares them.
const ViewsModule MODULE{&make_charts, &write_report_pdf, &print_report};

} // namespace
} // namespace orvalis

// Null for a program built against another version of the interface.
extern "C" Q_DECL_EXPORT const orvalis::ViewsModule* orvalis_views_module(int interface_version)
{
    // Only an exact match of the interface version gets the table.
    return interface_version == orvalis::VIEWS_INTERFACE_VERSION ? &orvalis::MODULE : nullptr;
}
