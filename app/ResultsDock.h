// The list of results: one row per measurement since the program started (the time, the
// picture, DX2, DY2, both match scores, the precise mode's uncertainties, the verdict and the
// warning of a doubtful match), in a dockable window, saved as the command line's CSV.
#pragma once

#include <QDockWidget>
#include <functional>
#include <string>
#include <vector>

#include "formats/ImageResult.h"

class QPushButton;
class QTableWidget;

namespace zeprin::internal {

class Prompts;

class ResultsDock : public QDockWidget {
    Q_OBJECT
public:
    // prompts: who asks for the CSV file and tells a failure (the record's, so the tests'
    // scripts answer for it too).
    ResultsDock(std::function<Prompts&()> prompts, QWidget* parent);

    void addResult(const ImageResult& result);
    const std::vector<ImageResult>& results() const { return m_results; }

    // The rows as the command line writes them with --csv: the same columns (the
    // uncertainties once a row has them, the judgement once a row was judged), numbers and
    // quoting, byte for byte.
    std::string csv() const;
    // Writes csv() to the file whole, or leaves the file as it was and says why.
    bool saveCsv(const std::string& path, std::string& why) const;
    // The save button: asks for the file, writes it, tells a failure.
    void OnSaveCsv();

    QTableWidget* table() const { return m_table; }
    QPushButton* saveButton() const { return m_save; }

    // The table's columns, left to right.
    enum Column { Time, Picture, DX2, DY2, Score1, Score2, SigmaDX2, SigmaDY2, Judgement, Warning, ColumnCount };

private:
    std::function<Prompts&()> m_prompts;
    std::vector<ImageResult> m_results;
    QTableWidget* m_table;
    QPushButton* m_save;
};

}  // namespace zeprin::internal
