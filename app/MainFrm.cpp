#include "app/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "app/CameraFrames.h"
#include "app/DialogWatch.h"
#include "app/LockKeys.h"
#include "app/ResultsDock.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/Settings.h"
#include "docview/ZEPRINDoc.h"
#include "docview/ViewScroller.h"
#include "docview/ZEPRINView.h"
#include "formats/Messages.h"
#include "formats/ResultFormat.h"
#include "record/RecordParams.h"
#include "record/RecordResult.h"

namespace zeprin::internal {
namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Where the precise mode's item keeps its state between runs.
const QString kPreciseModeKey = QStringLiteral("Settings/PreciseMode");
// Where the floor of the match score is kept.
const QString kWarnScoreKey = QStringLiteral("Settings/WarnScore");
// Where the tolerance "DX,DY" (µm) is kept; empty for none.
const QString kToleranceKey = QStringLiteral("Settings/Tolerance");
// Whether the list of results is shown.
const QString kResultsListKey = QStringLiteral("Settings/ResultsList");
// The id of the camera the camera's commands take frames from; empty for none.
const QString kCameraKey = QStringLiteral("Settings/Camera");
// How long カメラから画像処理 waits for a frame.
constexpr int kFrameWaitSeconds = 5;

QIcon toolbarIcon(const QString& name) {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1-16.png").arg(name), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/%1-32.png").arg(name), QSize(32, 32));
    return icon;
}

}  // namespace

CMainFrame::CMainFrame() {
    setWindowIcon(QIcon(":/icons/zeprin-32.png"));
    createActions();
    createMenus();
    UpdateCameraActions();
    m_liveTimer = new QTimer(this);
    m_liveTimer->setSingleShot(true);
    connect(m_liveTimer, &QTimer::timeout, this, &CMainFrame::OnLiveFrame);
    new DialogWatch(this);
    qApp->installEventFilter(this);  // Alt alone, whichever widget has the keyboard
}

void CMainFrame::SizeToScreen() {
    const QScreen* where = screen();
    const QSize room = where ? where->availableGeometry().size() - kFrameAllowance : QSize(800, 700);
    // Room for the largest picture measured with its text and cross, and never so small that
    // the menus and the status bar are lost.
    setMinimumSize(QSize(400, 300).boundedTo(room));
    resize(sizeHint().boundedTo(room));
    // Placed in the middle of that area, so that all of it is on the screen.
    if (where) {
        const QRect area = where->availableGeometry();
        const QSize outer = size() + kFrameAllowance;
        move(area.left() + std::max(0, (area.width() - outer.width()) / 2),
             area.top() + std::max(0, (area.height() - outer.height()) / 2));
    }
}

CMainFrame::~CMainFrame() = default;

QAction* CMainFrame::createAction(int id, const QString& menuText, const QString& icon, const QList<QKeySequence>& keys) {
    const QString tip = qs(res::toolTip(id));
    auto* action = new QAction(menuText.isEmpty() ? tip : menuText, this);
    action->setData(id);
    action->setStatusTip(qs(res::statusPrompt(id)));
    action->setToolTip(tip.isEmpty() ? action->text() : tip);
    if (!icon.isEmpty()) action->setIcon(toolbarIcon(icon));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setIconVisibleInMenu(false);
    addAction(action);  // accelerators work whether or not a menu shows the command
    m_actions.insert(id, action);
    return action;
}

void CMainFrame::createActions() {
    using namespace id;
    using K = QKeySequence;
    createAction(ID_FILE_NEW, {}, "new", {K(Qt::CTRL | Qt::Key_N)});
    createAction(ID_FILE_OPEN, {}, "open", {K(Qt::CTRL | Qt::Key_O)});
    createAction(ID_FILE_SAVE, {}, "save", {K(Qt::CTRL | Qt::Key_S)});
    createAction(ID_FILE_PRINT, {}, "print", {K(Qt::CTRL | Qt::Key_P)});
    createAction(ID_APP_ABOUT, qs(res::kMenuAbout), "about", {});
    createAction(ID_APP_EXIT, qs(res::kMenuExit), {}, {});
    // Commands that nothing handles: shown disabled, their keys do nothing.
    createAction(ID_EDIT_CUT, {}, "cut", {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)});
    createAction(ID_EDIT_COPY, {}, "copy", {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)});
    createAction(ID_EDIT_PASTE, {}, "paste", {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)});
    createAction(ID_EDIT_UNDO, {}, {}, {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)});
    // F6 belongs to テンプレート設定 (below); there are no panes to switch.
    createAction(ID_NEXT_PANE, {}, {}, {});
    createAction(ID_PREV_PANE, {}, {}, {K(Qt::SHIFT | Qt::Key_F6)});
    for (int unhandled : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_UNDO, ID_NEXT_PANE, ID_PREV_PANE})
        m_actions[unhandled]->setEnabled(false);

    const std::pair<int, const std::string*> own[] = {
        {ID_PARAM_SET, &res::kMenuParamSet},         {ID_PARAM_INPUT, &res::kMenuParamInput},
        {ID_PARAM_OUTPUT, &res::kMenuParamOutput},   {ID_BITMAP_INPUT, &res::kMenuBitmapInput},
        {ID_BITMAP_OUTPUT, &res::kMenuBitmapOutput}, {ID_IMAGE_PROCESS, &res::kMenuImageProcess},
        {ID_TEMPLATE_SET, &res::kMenuTemplateSet},
    };
    for (const auto& [cmd, text] : own) createAction(cmd, qs(*text), {}, {});
    // The two commands run for every part on a line have keys of their own, shown in the menu.
    m_actions[ID_IMAGE_PROCESS]->setShortcut(K(Qt::Key_F5));
    m_actions[ID_TEMPLATE_SET]->setShortcut(K(Qt::Key_F6));
    // F10 opens the menus from the keyboard, as on the Windows desktop (and so does Alt alone,
    // see eventFilter).
    auto* menuKey = new QAction(this);
    menuKey->setShortcut(K(Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, &CMainFrame::OpenMenus);
    QAction* precise = createAction(ID_PRECISE_MODE, qs(res::kMenuPreciseMode), {}, {});
    precise->setCheckable(true);
    precise->setChecked(QSettings().value(kPreciseModeKey, false).toBool());
    createAction(ID_CAMERA_PROCESS, qs(res::kMenuCameraProcess), {}, {});
    QAction* live = createAction(ID_LIVE_MEASURE, qs(res::kMenuLiveMeasure), {}, {});
    live->setCheckable(true);
    QAction* results = createAction(ID_VIEW_RESULTS, qs(res::kMenuResults), {}, {});
    results->setCheckable(true);
    results->setChecked(QSettings().value(kResultsListKey, false).toBool());

    connect(m_actions[ID_APP_EXIT], &QAction::triggered, this, &QWidget::close);
    connect(m_actions[ID_PARAM_SET], &QAction::triggered, this, &CMainFrame::OnParamSet);
    connect(m_actions[ID_PARAM_INPUT], &QAction::triggered, this, &CMainFrame::OnParamInput);
    connect(m_actions[ID_PARAM_OUTPUT], &QAction::triggered, this, &CMainFrame::OnParamOutput);
    connect(m_actions[ID_BITMAP_INPUT], &QAction::triggered, this, &CMainFrame::OnBitmapInput);
    connect(m_actions[ID_BITMAP_OUTPUT], &QAction::triggered, this, &CMainFrame::OnBitmapOutput);
    connect(m_actions[ID_IMAGE_PROCESS], &QAction::triggered, this, &CMainFrame::OnImageProcess);
    connect(m_actions[ID_TEMPLATE_SET], &QAction::triggered, this, &CMainFrame::OnTemplateSet);
    connect(precise, &QAction::toggled, this, &CMainFrame::OnPreciseMode);
    connect(m_actions[ID_CAMERA_PROCESS], &QAction::triggered, this, &CMainFrame::OnCameraProcess);
    connect(live, &QAction::toggled, this, &CMainFrame::OnLiveMeasure);
    connect(results, &QAction::toggled, this, &CMainFrame::OnViewResults);
}

void CMainFrame::createMenus() {
    using namespace id;
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(qs(res::kMenuFile));
    // The menu opens with its separator, drawn like any other, above the exit item.
    file->setSeparatorsCollapsible(false);
    file->addSeparator();
    file->addAction(m_actions[ID_APP_EXIT]);
    QMenu* help = bar->addMenu(qs(res::kMenuHelp));
    help->addAction(m_actions[ID_APP_ABOUT]);
    QMenu* params = bar->addMenu(qs(res::kMenuParameters));
    for (int cmd : {ID_PARAM_SET, ID_PARAM_INPUT, ID_PARAM_OUTPUT}) params->addAction(m_actions[cmd]);
    QMenu* operation = bar->addMenu(qs(res::kMenuOperation));
    for (int cmd : {ID_BITMAP_INPUT, ID_BITMAP_OUTPUT, ID_IMAGE_PROCESS, ID_TEMPLATE_SET}) operation->addAction(m_actions[cmd]);
    operation->addSeparator();
    operation->addAction(m_actions[ID_PRECISE_MODE]);
    operation->addAction(m_actions[ID_CAMERA_PROCESS]);
    operation->addAction(m_actions[ID_LIVE_MEASURE]);
    m_operationMenu = operation;
    // The settings may have named a camera since the menu was last opened.
    connect(operation, &QMenu::aboutToShow, this, &CMainFrame::UpdateCameraActions);
    QMenu* view = bar->addMenu(qs(res::kMenuView));
    view->addAction(m_actions[ID_VIEW_RESULTS]);
    // Closing a menu brings back the idle message, as a highlighted item had replaced it.
    for (QMenu* menu : {file, help, params, operation, view})
        connect(menu, &QMenu::aboutToHide, this, [this] { SetMessageText(idleMessage()); });
}

int CMainFrame::OnCreate() {
    using namespace id;
    m_wndToolBar = new QToolBar(this);
    m_wndToolBar->setObjectName(QStringLiteral("toolbar59392"));
    m_wndToolBar->setWindowTitle(qs(res::toolTip(59392)));
    m_wndToolBar->setIconSize(QSize(16, 16));
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setFloatable(true);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    const int buttons[] = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
                           0, ID_FILE_PRINT, 0, ID_APP_ABOUT};
    for (int cmd : buttons) {
        if (cmd == 0) m_wndToolBar->addSeparator();
        else m_wndToolBar->addAction(m_actions[cmd]);
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusbar59393"));
    bar->setSizeGripEnabled(true);
    m_messagePane = new QLabel(qs(res::kReady));
    bar->addWidget(m_messagePane, 1);
    // What was measured: the parameter file, the mode and the time, in a pane of its own.
    m_measurementPane = new QLabel;
    m_measurementPane->setFrameShape(QFrame::Panel);
    m_measurementPane->setFrameShadow(QFrame::Sunken);
    bar->addPermanentWidget(m_measurementPane);
    for (int indicator : {ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
        auto* pane = new QLabel(qs(res::stringTable(indicator)));
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->sizeHint().width() + 8);
        // Greyed while the lock is off, or while the system does not tell.
        pane->setEnabled(false);
        bar->addPermanentWidget(pane);
        m_indicators << pane;
    }
    OnUpdateKeyIndicators();
    // The window system sends no word of a lock key pressed in another window: look often.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CMainFrame::OnUpdateKeyIndicators);
    timer->start(250);

    m_pResults = new ResultsDock([this]() -> Prompts& { return GetActiveDocument()->m_imageProc.prompts(); }, this);
    // Shown and hidden from the ﾋﾞｭｰ menu only, so that its item always tells.
    m_pResults->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::BottomDockWidgetArea, m_pResults);
    m_pResults->setVisible(m_actions[ID_VIEW_RESULTS]->isChecked());
    return 0;
}

void CMainFrame::OnUpdateKeyIndicators() {
    const LockKeys keys = readLockKeys();
    const std::optional<bool> states[] = {keys.kana, keys.caps, keys.num, keys.scroll};
    for (qsizetype i = 0; i < m_indicators.size() && i < 4; ++i) m_indicators[i]->setEnabled(states[i].value_or(false));
}

void CMainFrame::SetActiveView(CZEPRINView* view) {
    m_pActiveView = view;
    m_pScroller = new ViewScroller(view, this);
    setCentralWidget(m_pScroller);
    view->setFocus();
}

CZEPRINDoc* CMainFrame::GetActiveDocument() const { return m_pActiveView ? m_pActiveView->GetDocument() : nullptr; }

void CMainFrame::OnUpdateFrameTitle(const QString& documentTitle) {
    m_documentTitle = documentTitle;
    UpdateMeasurementInfo();
}

void CMainFrame::UpdateMeasurementInfo() {
    const CZEPRINDoc* doc = GetActiveDocument();
    const CImageProc* rec = doc ? &doc->m_imageProc : nullptr;
    QString title = m_documentTitle + QStringLiteral(" - ") + qs(res::kAppTitle);
    if (rec && !rec->m_strImagePath.empty())
        title += QStringLiteral(" [") + QFileInfo(QFile::decodeName(QByteArray::fromStdString(rec->m_strImagePath))).fileName() +
                 QLatin1Char(']');
    setWindowTitle(title);
    if (!m_measurementPane || !rec) return;
    const QString paramFile = QFile::decodeName(QByteArray::fromStdString(rec->m_strParamFile));
    const bool changed = rec->m_paramFileValues && *rec->m_paramFileValues != parameterValues(*rec);
    QString time;
    if (rec->m_nMeasurements > 0) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(rec->m_measuredAt.time_since_epoch()).count();
        time = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
    }
    m_measurementPane->setText(qs(res::measurementPane(QFileInfo(paramFile).fileName().toStdString(), changed,
                                                      preciseMode(), time.toStdString())));
    m_measurementPane->setToolTip(QDir::toNativeSeparators(paramFile));
}

void CMainFrame::OnViewResults(bool on) {
    if (m_pResults) m_pResults->setVisible(on);
    QSettings().setValue(kResultsListKey, on);
}

void CMainFrame::SetMessageText(const QString& text) {
    if (m_messagePane) m_messagePane->setText(text);
}

void CMainFrame::OpenMenus() {
    if (!menuBar()->actions().isEmpty()) menuBar()->setActiveAction(menuBar()->actions().first());
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
    // Alt pressed and released with nothing between opens the menus; any other key or a click
    // meanwhile makes it a modifier again (Alt+F and the like).
    switch (e->type()) {
        case QEvent::KeyPress:
            m_altAlone = static_cast<QKeyEvent*>(e)->key() == Qt::Key_Alt &&
                         (static_cast<QKeyEvent*>(e)->modifiers() & ~Qt::AltModifier) == Qt::NoModifier &&
                         !static_cast<QKeyEvent*>(e)->isAutoRepeat();
            break;
        case QEvent::KeyRelease:
            if (m_altAlone && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Alt) {
                m_altAlone = false;
                if (isActiveWindow() && !QApplication::activePopupWidget() && !QApplication::activeModalWidget())
                    OpenMenus();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::WindowDeactivate:
            m_altAlone = false;
            break;
        case QEvent::ToolTip:
            // The menu shows no tooltips but the reason a camera's command is unavailable.
            if (watched == m_operationMenu) {
                const auto* help = static_cast<QHelpEvent*>(e);
                const QAction* item = m_operationMenu->actionAt(help->pos());
                if (item && !item->isEnabled() &&
                    (item == m_actions[id::ID_CAMERA_PROCESS] || item == m_actions[id::ID_LIVE_MEASURE]))
                    QToolTip::showText(help->globalPos(), item->toolTip(), m_operationMenu);
                else
                    QToolTip::hideText();
                return true;
            }
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, e);
}

bool CMainFrame::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        if (!tip.isEmpty()) {
            SetMessageText(tip);
        } else {
            // An item without a prompt empties the pane; leaving a button or an item restores
            // the idle message.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            const bool onItem = menu && menu->activeAction() && !menu->activeAction()->isSeparator();
            SetMessageText(onItem ? QString() : idleMessage());
        }
        return true;
    }
    return QMainWindow::event(e);
}

namespace {

// A command that runs out of memory (or of anything else the system gives) is told and ends
// there; the window and the record's other data go on.
template <typename Command>
void runGuarded(CImageProc& rec, Command command) {
    try {
        command();
    } catch (const std::bad_alloc&) {
        rec.prompts().message(msg::kOutOfMemory);
    } catch (const std::exception& e) {
        rec.prompts().message(e.what());
    }
}

}  // namespace

void CMainFrame::InvalidateView() {
    if (m_pActiveView) m_pActiveView->Invalidate(true);
    SetMessageText(idleMessage());
    UpdateMeasurementInfo();
}

QString CMainFrame::idleMessage() const {
    const CZEPRINDoc* doc = GetActiveDocument();
    const CImageProc* rec = doc ? &doc->m_imageProc : nullptr;
    if (!rec || rec->m_nDispMode != 3 || !rec->m_bResultOfImage || rec->m_strWarning.empty()) return qs(res::kReady);
    // One line in the pane.
    return qs(rec->m_strWarning).replace(QLatin1Char('\n'), QStringLiteral("  "));
}

void CMainFrame::OnParamSet() {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc) return;
    runGuarded(doc->m_imageProc, [&] { doc->m_imageProc.EditParameters(); });
    InvalidateView();
}

void CMainFrame::OnParamInput() {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc) return;
    runGuarded(doc->m_imageProc, [&] { doc->m_imageProc.ReadParameterFile(); });
    InvalidateView();
}

void CMainFrame::OnParamOutput() {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc) return;
    runGuarded(doc->m_imageProc, [&] { doc->m_imageProc.WriteParameterFile(); });
    UpdateMeasurementInfo();
}

void CMainFrame::OnBitmapInput() {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc) return;
    doc->m_imageProc.m_nDispMode = 1;
    runGuarded(doc->m_imageProc, [&] { doc->m_imageProc.ReadDisplayBitmap(); });
    InvalidateView();
}

void CMainFrame::OnBitmapOutput() {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc) return;
    InvalidateView();
    runGuarded(doc->m_imageProc, [&] { doc->m_imageProc.OutputBitmap(); });
}

bool CMainFrame::preciseMode() const { return m_actions[id::ID_PRECISE_MODE]->isChecked(); }

// The record takes the item's state as each command that measures starts.
void CMainFrame::OnPreciseMode(bool on) {
    QSettings().setValue(kPreciseModeKey, on);
    UpdateMeasurementInfo();
}

double CMainFrame::warnScore() {
    QSettings settings;
    if (!settings.contains(kWarnScoreKey)) {
        settings.setValue(kWarnScoreKey, msg::kDefaultWarnScore);
        return msg::kDefaultWarnScore;
    }
    const QVariant value = settings.value(kWarnScoreKey);
    if (const auto floor = warnScoreOf(value)) return *floor;
    if (CZEPRINDoc* doc = GetActiveDocument())
        doc->m_imageProc.prompts().message(res::badWarnScoreSetting(
            settings.fileName().toStdString() + " [" + kWarnScoreKey.toStdString() + "]", value.toString().toStdString(),
            msg::kDefaultWarnScore));
    return msg::kDefaultWarnScore;
}

std::optional<Tolerance> CMainFrame::tolerance() {
    QSettings settings;
    if (!settings.contains(kToleranceKey)) {
        settings.setValue(kToleranceKey, QString());
        return std::nullopt;
    }
    const QString value = toleranceTextOf(settings.value(kToleranceKey));
    if (value.isEmpty()) return std::nullopt;
    if (auto t = parseTolerance(value.toStdString())) return t;
    if (CZEPRINDoc* doc = GetActiveDocument())
        doc->m_imageProc.prompts().message(res::badToleranceSetting(
            settings.fileName().toStdString() + " [" + kToleranceKey.toStdString() + "]", value.toStdString()));
    return std::nullopt;
}

void CMainFrame::OnImageProcess() { MeasureImage(nullptr); }

void CMainFrame::StartWith(const std::string& params, const std::optional<std::string>& image) {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc) return;
    bool loaded = false;
    runGuarded(doc->m_imageProc, [&] { loaded = doc->m_imageProc.LoadParameterFile(params, false); });
    InvalidateView();
    if (loaded && image) MeasureImage(&*image);
}

void CMainFrame::MeasureImage(const std::string* imagePath) {
    Measure([imagePath](CImageProc& rec) {
        if (imagePath) rec.RunImageProcessing(*imagePath);
        else rec.RunImageProcessing();
    });
}

bool CMainFrame::Measure(const std::function<void(CImageProc&)>& run, bool redraw) {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc) return false;
    CImageProc& rec = doc->m_imageProc;
    rec.m_bPrecise = preciseMode();
    rec.m_warnScore = warnScore();
    rec.m_tolerance = tolerance();
    const std::uint64_t before = rec.m_nMeasurements;
    runGuarded(rec, [&] { run(rec); });
    const bool measured = rec.m_nMeasurements != before;
    if (measured && m_pResults) m_pResults->addResult(recordResult(rec));
    if (redraw) InvalidateView();
    return measured;
}

std::string CMainFrame::chosenCamera() {
    QSettings settings;
    if (!settings.contains(kCameraKey)) {
        settings.setValue(kCameraKey, QString());
        return {};
    }
    return settings.value(kCameraKey).toString().trimmed().toStdString();
}

void CMainFrame::UpdateCameraActions() {
    std::string why;
    if (!camerasBuilt()) {
        why = res::kCamerasNotBuilt;
    } else if (chosenCamera().empty()) {
        why = res::noCameraChosen(QDir::toNativeSeparators(QSettings().fileName()).toStdString(), kCameraKey.toStdString());
    }
    for (int cmd : {id::ID_CAMERA_PROCESS, id::ID_LIVE_MEASURE}) {
        QAction* a = m_actions[cmd];
        a->setToolTip(why.empty() ? a->text() : qs(why));
        // Live measurement goes on, and can be ended, whatever the settings say meanwhile.
        a->setEnabled(why.empty() || (cmd == id::ID_LIVE_MEASURE && a->isChecked()));
    }
    if (m_live) m_actions[id::ID_CAMERA_PROCESS]->setEnabled(false);
}

void CMainFrame::OnCameraProcess() {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc || m_live) return;
    const std::string camera = chosenCamera();
    if (camera.empty()) return;
    std::optional<CameraPicture> picture;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        CameraFrames frames(camera);
        picture = frames.next(std::chrono::seconds(kFrameWaitSeconds));
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        doc->m_imageProc.prompts().message(res::cameraFailed(camera, e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    if (!picture) {
        doc->m_imageProc.prompts().message(res::noFrameFrom(camera, kFrameWaitSeconds));
        return;
    }
    Measure([&](CImageProc& rec) { rec.RunImageProcessingOnFrame(picture->name, picture->bitmap); });
}

namespace {

// Answers the record's prompts while frames are measured live: no dialog stops the frames;
// the last message is kept for the status bar, and every question is declined.
class LivePrompts final : public Prompts {
public:
    void message(const std::string& text) override { last = text; }
    bool confirm(const std::string& text) override {
        last = text;
        return false;
    }
    std::optional<std::string> openFile(const FileDialog&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const FileDialog&) override { return std::nullopt; }
    bool editParameters(ParameterTexts&) override { return false; }
    std::string last;
};

}  // namespace

void CMainFrame::OnLiveMeasure(bool on) {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!on) {
        StopLive();
        return;
    }
    if (m_live) return;
    const std::string camera = chosenCamera();
    // Refused: the item unchecked again without coming back here.
    auto refuse = [this] {
        const QSignalBlocker quiet(m_actions[id::ID_LIVE_MEASURE]);
        m_actions[id::ID_LIVE_MEASURE]->setChecked(false);
        UpdateCameraActions();
    };
    if (!doc || camera.empty()) return refuse();
    CImageProc& rec = doc->m_imageProc;
    // The templates are set once, before the frames come, as 画像処理 sets them.
    if (rec.m_strTemp1Path.empty()) {
        rec.m_bPrecise = preciseMode();
        runGuarded(rec, [&] { rec.SetTemplates(); });
        UpdateMeasurementInfo();
        if (rec.m_strTemp1Path.empty()) return refuse();
    }
    try {
        m_live = std::make_unique<CameraFrames>(camera);
    } catch (const std::exception& e) {
        rec.prompts().message(res::cameraFailed(camera, e.what()));
        return refuse();
    }
    m_liveCamera = camera;
    m_liveMeasured = 0;
    m_liveRedrawPending = false;
    m_lastLiveRedraw.invalidate();
    UpdateCameraActions();
    SetMessageText(qs(res::liveStatus(m_liveCamera, 0, 0, 0)));
    m_liveTimer->start(0);
}

void CMainFrame::StopLive() {
    m_liveTimer->stop();
    const bool was = m_live != nullptr;
    m_live.reset();
    {
        const QSignalBlocker quiet(m_actions[id::ID_LIVE_MEASURE]);
        m_actions[id::ID_LIVE_MEASURE]->setChecked(false);
    }
    UpdateCameraActions();
    if (was) InvalidateView();
}

void CMainFrame::OnLiveFrame() {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!m_live || !doc) return;
    // A dialog of another command is open (its own event loop runs this): the record is that
    // command's until it closes; the camera meanwhile keeps only its newest frame.
    if (QApplication::activeModalWidget()) {
        m_liveTimer->start(50);
        return;
    }
    if (m_live->lost()) {
        const std::string camera = m_liveCamera;
        StopLive();
        doc->m_imageProc.prompts().message(res::cameraFailed(camera, res::kCameraLost));
        return;
    }
    std::optional<CameraPicture> picture;
    try {
        picture = m_live->next(std::chrono::milliseconds(0));
    } catch (const std::exception& e) {
        const std::string camera = m_liveCamera;
        StopLive();
        doc->m_imageProc.prompts().message(res::cameraFailed(camera, e.what()));
        return;
    }
    if (picture) {
        CImageProc& rec = doc->m_imageProc;
        LivePrompts quiet;
        Prompts* prompts = rec.m_pPrompts;
        rec.m_pPrompts = &quiet;
        const bool measured =
            Measure([&](CImageProc& r) { r.RunImageProcessingOnFrame(picture->name, picture->bitmap); }, false);
        rec.m_pPrompts = prompts;
        m_liveMeasured += measured;
        RedrawLiveView();
        // A frame that could not be measured is told where it does not stop the next.
        SetMessageText(quiet.last.empty()
                           ? qs(res::liveStatus(m_liveCamera, m_liveMeasured, m_live->skipped(), m_live->broken()))
                           : qs(picture->name + ": " + quiet.last).replace(QLatin1Char('\n'), QStringLiteral("  ")));
    }
    // Straight on after a frame, for the next may be waiting; a short pause when none was.
    m_liveTimer->start(picture ? 0 : 5);
}

void CMainFrame::RedrawLiveView() {
    if (m_liveRedrawPending) return;
    const double hz = screen() && screen()->refreshRate() > 0 ? screen()->refreshRate() : 60.0;
    const auto period = static_cast<qint64>(1000.0 / hz);
    const qint64 since = m_lastLiveRedraw.isValid() ? m_lastLiveRedraw.elapsed() : period;
    auto redraw = [this] {
        m_liveRedrawPending = false;
        m_lastLiveRedraw.start();
        if (m_pActiveView) m_pActiveView->Invalidate(true);
        UpdateMeasurementInfo();
    };
    if (since >= period) {
        redraw();
        return;
    }
    m_liveRedrawPending = true;
    QTimer::singleShot(static_cast<int>(period - since), this, redraw);
}

void CMainFrame::OnTemplateSet() {
    CZEPRINDoc* doc = GetActiveDocument();
    if (!doc) return;
    doc->m_imageProc.m_bPrecise = preciseMode();
    runGuarded(doc->m_imageProc, [&] { doc->m_imageProc.SetTemplates(); });
    UpdateMeasurementInfo();
}

}  // namespace zeprin::internal
