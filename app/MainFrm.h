// The main frame: menu bar, toolbar, status bar, accelerators, and the handlers of the
// program's own commands, each calling one operation of the active document's record.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "formats/ResultFormat.h"

class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace zeprin::internal {

class CameraFrames;
class CImageProc;
class CZEPRINDoc;
class CZEPRINView;
class ResultsDock;
class ViewScroller;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the toolbar, the status bar and the docking; 0, or -1 when something failed.
    int OnCreate();

    // The window manager's frame around the window, allowed for before it is known.
    static constexpr QSize kFrameAllowance{16, 48};
    // The first size: the view shows an 800 × 600 picture with its text, as far as the
    // screen's free area allows; and a minimum that keeps the menus and the status bar.
    void SizeToScreen();

    void SetActiveView(CZEPRINView* view);
    ViewScroller* viewScroller() const { return m_pScroller; }
    CZEPRINView* GetActiveView() const { return m_pActiveView; }
    CZEPRINDoc* GetActiveDocument() const;

    // The action of a command id, or nullptr.
    QAction* commandAction(int id) const { return m_actions.value(id); }
    QToolBar* toolBar() const { return m_wndToolBar; }
    // The status bar's message pane and its four indicators, left to right.
    QLabel* messagePane() const { return m_messagePane; }
    QList<QLabel*> indicatorPanes() const { return m_indicators; }

    // A word in the status bar's message pane, until the next message replaces it.
    void ShowMessageText(const QString& text) { SetMessageText(text); }

    // Each lock key's pane: shown while the lock is on, greyed while it is off or unknown.
    void OnUpdateKeyIndicators();

    // The caption from the document's title: "TITLE - ZEPRIN", and the name of the picture
    // shown, "TITLE - ZEPRIN [image.bmp]".
    void OnUpdateFrameTitle(const QString& documentTitle);
    // The caption and the status bar's pane of what was measured: the parameter list file
    // (and whether the parameters changed since), the mode and the last measurement's time.
    void UpdateMeasurementInfo();
    QLabel* measurementPane() const { return m_measurementPane; }

    void OnParamSet();
    void OnParamInput();
    void OnParamOutput();
    void OnBitmapInput();
    void OnBitmapOutput();
    void OnImageProcess();
    // The image processing command on a picture named beforehand (the program's command
    // line), or asked for (nullptr). Each complete measurement adds a row to the list.
    void MeasureImage(const std::string* imagePath);
    void OnTemplateSet();
    // The program's command line "--params FILE [IMAGE]": the parameter list file loaded
    // without the question "パラメータ入力" asks, then the image, if any, measured.
    void StartWith(const std::string& params, const std::optional<std::string>& image);
    // The list of results' item of the ﾋﾞｭｰ menu: shown or hidden, kept in the settings.
    void OnViewResults(bool on);
    ResultsDock* resultsDock() const { return m_pResults; }
    // The precise mode's item: checked or cleared, kept in the settings at once.
    void OnPreciseMode(bool on);
    bool preciseMode() const;
    // The floor of the match score below which a result is flagged, from the settings (written
    // there with its default when missing, so that the operator finds it); a value that is no
    // number from 0 to 1 is told and the default used. 0 flags nothing.
    double warnScore();
    // The tolerance that judges each measurement, from the settings ("DX,DY" in µm; written
    // there empty, for none, when missing); a value that is no tolerance is told, and nothing
    // is judged.
    std::optional<Tolerance> tolerance();
    // The camera's commands of the 操作 menu. カメラから画像処理: one frame from the camera
    // chosen in the settings (Settings/Camera, its id), measured as 画像処理 measures a
    // picture. ライブ測定 (checked): every frame measured as it comes, the newest when several
    // came meanwhile, one row of the list for each; the view redrawn at most at the screen's
    // rate. Unavailable, with the reason as their tooltip, without cameras or a camera chosen.
    void OnCameraProcess();
    void OnLiveMeasure(bool on);
    bool liveMeasuring() const { return m_live != nullptr; }
    // The camera chosen in the settings (written there empty when missing); empty for none.
    std::string chosenCamera();
    // Enables or disables the camera's commands by the build and the settings.
    void UpdateCameraActions();

    // What the message pane shows when nothing else is told: the warning of a doubtful result
    // while the view shows it, else the idle message.
    QString idleMessage() const;

    // Opens the menu bar's first menu, its title highlighted, for the arrow keys (F10, Alt).
    void OpenMenus();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* createAction(int id, const QString& menuText, const QString& icon, const QList<QKeySequence>& keys);
    void createActions();
    void createMenus();
    void SetMessageText(const QString& text);
    void InvalidateView();
    // A command that measures: the settings' mode, floor and tolerance taken, run, and a row
    // of the list for a complete measurement; the view redrawn unless redraw is false.
    // True when a measurement completed.
    bool Measure(const std::function<void(CImageProc&)>& run, bool redraw = true);
    void OnLiveFrame();
    void RedrawLiveView();
    void StopLive();

    QToolBar* m_wndToolBar = nullptr;
    QLabel* m_messagePane = nullptr;
    QList<QLabel*> m_indicators;
    QHash<int, QAction*> m_actions;
    CZEPRINView* m_pActiveView = nullptr;
    ViewScroller* m_pScroller = nullptr;
    ResultsDock* m_pResults = nullptr;
    QLabel* m_measurementPane = nullptr;
    QString m_documentTitle;
    bool m_altAlone = false;  // Alt is down, and nothing else happened since
    QMenu* m_operationMenu = nullptr;
    // Live measurement: its camera, the timer that takes each frame, the frames measured, and
    // when the view was last redrawn (a redraw waiting for its turn meanwhile).
    std::unique_ptr<CameraFrames> m_live;
    std::string m_liveCamera;
    QTimer* m_liveTimer = nullptr;
    std::uint64_t m_liveMeasured = 0;
    QElapsedTimer m_lastLiveRedraw;
    bool m_liveRedrawPending = false;
};

}  // namespace zeprin::internal
