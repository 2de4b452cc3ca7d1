/*
 * Records measurements in two forms: the full ImageResult in m_results and a formatted row in the
 * table. addResult appends to both, so row n shows element n as long as nothing else alters the
 * table. Saving goes from OnSaveCsv through saveCsv to csv, which reads only m_results, so the
 * rounding, hidden columns and colours of the table have no effect on the file.
 */
#include "app/ResultsDock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "app/Resources.h"
#include "formats/Messages.h"
#include "formats/ResultFormat.h"
#include "platform/AtomicFile.h"
#include "platform/CNumber.h"
#include "platform/Prompts.h"
#include "platform/ResultDrawing.h"

namespace zeprin::internal {
namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// As the precise mode's line in the view writes scores and uncertainties.
QString fourDecimals(double v) { return qs(formatFourDecimals(v)); }

// The first entry with this key wins, and a key that is not in the list gives 0.
double uncertaintyOf(const ImageResult& r, std::string_view key) {
    for (const ResultValue& v : r.uncertainty)
        if (key == v.key) return v.value;
    return 0;
}

// The item has no owner until setItem hands it to the table. Leaving out Qt::ItemIsEditable keeps
// the cell read-only but still selectable.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

// Takes a function, not a reference, so the Prompts in force is looked up at each save and may be
// replaced after the dock is built.
ResultsDock::ResultsDock(std::function<Prompts&()> prompts, QWidget* parent)
    : QDockWidget(qs(res::kResultsTitle), parent), m_prompts(std::move(prompts)) {
    // QMainWindow saves and restores a dock's place by its object name, so changing this name
    // loses a stored layout.
    setObjectName(QStringLiteral("results"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    m_table = new QTableWidget(0, ColumnCount, body);
    QStringList headers;
    for (const std::string& h : res::kResultsColumns) headers << qs(h);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->verticalHeader()->setVisible(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call that sets the mode for all columns, which would otherwise overwrite it.
    // The warning column takes the width the others leave.
    m_table->horizontalHeader()->setSectionResizeMode(Warning, QHeaderView::Stretch);
    // Columns without a value in any row yet stay out of sight.
    for (int c : {SigmaDX2, SigmaDY2, Judgement}) m_table->setColumnHidden(c, true);
    layout->addWidget(m_table);
    auto* buttons = new QHBoxLayout;
    m_save = new QPushButton(qs(res::kResultsSave), body);
    // Stays disabled until addResult has stored a first row, so the button never offers a file
    // with headings alone.
    m_save->setEnabled(false);
    connect(m_save, &QPushButton::clicked, this, &ResultsDock::OnSaveCsv);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    setWidget(body);
}

// Fills one row from left to right and leaves a cell unset when the result has no value for it. An
// optional column is revealed by the first row that needs it and then stays visible, with earlier
// rows blank in it.
void ResultsDock::addResult(const ImageResult& r) {
    m_results.push_back(r);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const Qt::Alignment number = Qt::AlignRight | Qt::AlignVCenter;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()).count();
    // QDateTime converts the time since the epoch to local time. Only the time of day is shown, so
    // rows from different days look alike.
    m_table->setItem(row, Time, cell(QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"))));
    // The image name holds bytes in the file system's encoding, so it is decoded with
    // QFile::decodeName and not with qs. The cell shows the bare file name and the tooltip the
    // full path.
    const QString path = QFile::decodeName(QByteArray::fromStdString(r.image));
    QTableWidgetItem* picture = cell(QFileInfo(path).fileName());
    picture->setToolTip(path);
    m_table->setItem(row, Picture, picture);
    m_table->setItem(row, DX2, cell(qs(formatF(r.value("DX2"))), number));
    m_table->setItem(row, DY2, cell(qs(formatF(r.value("DY2"))), number));
    m_table->setItem(row, Score1, cell(fourDecimals(r.value("score1")), number));
    m_table->setItem(row, Score2, cell(fourDecimals(r.value("score2")), number));
    if (!r.uncertainty.empty()) {
        m_table->setItem(row, SigmaDX2, cell(fourDecimals(uncertaintyOf(r, "DX2")), number));
        m_table->setItem(row, SigmaDY2, cell(fourDecimals(uncertaintyOf(r, "DY2")), number));
        m_table->setColumnHidden(SigmaDX2, false);
        m_table->setColumnHidden(SigmaDY2, false);
    }
    if (!r.judgement.empty()) {
        QTableWidgetItem* verdict = cell(qs(r.judgement), Qt::AlignCenter);
        QFont bold = verdict->font();
        bold.setBold(true);
        verdict->setFont(bold);
        // Only the exact text "OK" is green; any other verdict is red.
        verdict->setForeground(r.judgement == "OK" ? QColor(0, 140, 0) : QColor(Qt::red));
        m_table->setItem(row, Judgement, verdict);
        m_table->setColumnHidden(Judgement, false);
    }
    if (!r.warning.empty()) {
        // Line breaks become two spaces so that the row keeps its height; the tooltip keeps the
        // breaks.
        QTableWidgetItem* warning = cell(qs(r.warning).replace(QLatin1Char('\n'), QStringLiteral("  ")));
        warning->setToolTip(qs(r.warning));
        // Runs after the other cells are set, since it recolours what is already in the row. Unset
        // cells give a null item and are skipped, and the verdict keeps its own colour. The
        // warning's item is not in the table yet, so it is coloured separately below.
        for (int c = 0; c < ColumnCount; ++c)
            if (QTableWidgetItem* item = m_table->item(row, c); item && c != Judgement) item->setForeground(Qt::red);
        warning->setForeground(Qt::red);
        m_table->setItem(row, Warning, warning);
    }
    m_table->scrollToBottom();
    m_save->setEnabled(true);
}

std::string ResultsDock::csv() const {
    // The columns are settled over all results before the header is written, because every record
    // must match it: one judged row among ten gives the whole file a judgement column.
    const bool judged = std::any_of(m_results.begin(), m_results.end(), [](const auto& r) { return !r.judgement.empty(); });
    const bool precise = std::any_of(m_results.begin(), m_results.end(), [](const auto& r) { return !r.uncertainty.empty(); });
    const ResultFormatter formatter(OutputFormat::Csv, judged, precise);
    std::string text = formatter.header();
    for (const ImageResult& r : m_results) text += formatter.record(r);
    return text;
}

// Success is reported only after commit returns true. A failed open and a failed commit both end
// at file.error(), and why is left untouched on success.
bool ResultsDock::saveCsv(const std::string& path, std::string& why) const {
    AtomicFile file(path);
    if (file.open()) {
        const std::string text = csv();
        file.write(text.data(), text.size());
        if (file.commit()) return true;
    }
    why = file.error();
    return false;
}

void ResultsDock::OnSaveCsv() {
    Prompts& prompts = m_prompts();
    const auto path = prompts.saveFile(FileDialog{res::kResultsCsvFilter, "csv", res::kResultsCsvName,
                                                  OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT});
    // A cancelled dialog gives no path and ends the command without a message.
    if (!path) return;
    std::string why;
    if (!saveCsv(*path, why)) prompts.message(msg::cannotWrite(*path, why));
}

}  // namespace zeprin::internal
