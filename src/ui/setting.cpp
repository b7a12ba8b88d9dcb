// SPDX-License-Identifier: MIT
#include "setting.h"

#include "announcer.h"
#include "dialogcaption.h"
#include "ui_setting.h"
#include "uifonts.h"

#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>

namespace {
constexpr int GlyphSize = 18;

// The tab strip is 21 pixels high in the design: tabs with less air above and below the
// text keep their lower edge inside it.
class TabStripStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    [[nodiscard]] int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_TabBarTabVSpace)
            return 4;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The buttons' glyphs; QIcon derives the greyed image for the disabled state.
[[nodiscard]] QIcon drawnGlyph(const QColor &colour, const QPainterPath &shape)
{
    QPixmap pixmap(GlyphSize, GlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(shape);
    return QIcon(pixmap);
}

[[nodiscard]] QIcon checkGlyph()
{
    QPainterPath tick;
    tick.moveTo(3, 10);
    tick.lineTo(7, 14);
    tick.lineTo(15, 4);
    return drawnGlyph(QColor(0, 128, 0), tick);
}

[[nodiscard]] QIcon crossGlyph()
{
    QPainterPath cross;
    cross.moveTo(4, 4);
    cross.lineTo(14, 14);
    cross.moveTo(14, 4);
    cross.lineTo(4, 14);
    return drawnGlyph(QColor(192, 0, 0), cross);
}
} // namespace

TSettingDlg::TSettingDlg(QWidget *parent)
    : TSettingDlg(QDir::currentPath(), parent)
{
}

TSettingDlg::TSettingDlg(const QString &startFolder, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TSettingDlg>())
{
    registerFontFallbacks();
    m_ui->setupUi(this);
    setPixelFont(this, WindowFamily, 13);
    setPixelFont(m_ui->Notebook, JapaneseFixedFamily, 12);
    // "System" 19 pixels in the design; 16 here. In the list's 18-pixel rows the whole line
    // must fit, down to the underscores, which a taller line loses below the row.
    for (QWidget *control : {static_cast<QWidget *>(m_ui->DriveComboBox1), static_cast<QWidget *>(m_ui->Label1)})
        setPixelFont(control, WindowFamily, 16);
    int listPixels = 16;
    for (;;) {
        setPixelFont(m_ui->DirectoryListBox1, WindowFamily, listPixels);
        if (listPixels <= 10 || m_ui->DirectoryListBox1->fontMetrics().height() <= DirectoryListBox::ItemHeight)
            break;
        --listPixels;
    }
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(352, 257);
    move(262, 124);
    m_ui->OKBtn->setIcon(checkGlyph());
    m_ui->CancelBtn->setIcon(crossGlyph());
    m_ui->OKBtn->setIconSize(QSize(GlyphSize, GlyphSize));
    m_ui->CancelBtn->setIconSize(QSize(GlyphSize, GlyphSize));
    // The strip hangs below the page, as the tabs of the design do.
    auto *tabStyle = new TabStripStyle;
    tabStyle->setParent(this);
    m_ui->TabSet->setStyle(tabStyle);
    m_ui->TabSet->setShape(QTabBar::RoundedSouth);

    connect(m_ui->OKBtn, &QPushButton::clicked, this, &TSettingDlg::OKBtnClick);
    connect(m_ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->TabSet, &QTabBar::tabBarClicked, this, [this](int index) {
        // The click arrives before the strip selects the tab.
        if (index >= 0)
            m_ui->TabSet->setCurrentIndex(index);
        TabSetClick();
    });
    connect(m_ui->DirectoryListBox1, &DirectoryListBox::directoryChanged, this, &TSettingDlg::folderChanged);
    connect(m_ui->DriveComboBox1, &DriveComboBox::driveChosen, this, &TSettingDlg::driveChosen);
    // No button is the default one: Enter presses a button only while it has the focus.
    m_ui->OKBtn->installEventFilter(this);
    m_ui->CancelBtn->installEventFilter(this);

    // For a screen reader: what the list is, and which folder OK takes (the open one, not the
    // highlighted one), said anew when it changes.
    m_ui->DirectoryListBox1->setAccessibleName(tr("Folders"));
    m_announcer = new Announcer(this);

    FormCreate();
    // Qt's own frame would offer minimise and maximise, which this dialog has not.
    if (!windowSystemDrawsFrames())
        new DialogCaption(this);
    DirectoryListBox *list = m_ui->DirectoryListBox1;
    if (startFolder.isEmpty() || !list->setDirectory(startFolder))
        list->setDirectory(QDir::homePath());
    folderChanged(list->directory());
}

TSettingDlg::~TSettingDlg() = default;

void TSettingDlg::FormCreate()
{
    for (int page = 0; page < m_ui->Notebook->count(); ++page)
        m_ui->TabSet->addTab(m_ui->Notebook->widget(page)->objectName());
    m_ui->TabSet->setCurrentIndex(0);
    // The tab shows the page's designed name; what the page is for is said beside it, to a
    // screen reader as the tab's description.
    m_ui->TabSet->setTabToolTip(0, tr("Where pictures are saved: choose the folder"));
}

void TSettingDlg::TabSetClick()
{
    m_ui->Notebook->setCurrentIndex(m_ui->TabSet->currentIndex());
}

void TSettingDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TSettingDlg::FormShow()
{
    m_ui->DirectoryListBox1->setFocus();
    // A folder that cannot be entered leaves the list where it was, without a word.
    m_ui->DirectoryListBox1->setDirectory(SaveDirPath);
}

void TSettingDlg::OKBtnClick()
{
    SaveDirPath = m_ui->DirectoryListBox1->directory();
    accept();
}

void TSettingDlg::folderChanged(const QString &folder)
{
    QLabel *label = m_ui->Label1;
    label->ensurePolished();
    label->setText(label->fontMetrics().elidedText(folder, Qt::ElideMiddle, m_ui->DirectoryListBox1->width()));
    label->setToolTip(folder);
    label->setAccessibleName(folder);
    m_ui->OKBtn->setAccessibleDescription(tr("Takes the open folder, %1").arg(folder));
    if (isVisible())
        m_announcer->announce(tr("open folder %1").arg(folder));
    m_ui->DriveComboBox1->showDriveOf(folder);
    m_folderOnDrive.insert(m_ui->DriveComboBox1->drive(), folder);
}

void TSettingDlg::driveChosen(const QString &root)
{
    DirectoryListBox *list = m_ui->DirectoryListBox1;
    if (!list->setDirectory(m_folderOnDrive.value(root, root)) && !list->setDirectory(root))
        m_ui->DriveComboBox1->showDriveOf(list->directory());
}

bool TSettingDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *button = qobject_cast<QPushButton *>(watched);
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
