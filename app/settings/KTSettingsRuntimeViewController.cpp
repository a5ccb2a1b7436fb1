/*
 * Lists four PHP versions in a two-column tree and switches the running interpreter when a row is
 * clicked. The second column's text is itself the selection state: the check mark is written there
 * and read back from there, with no separate field. A show from within the program recomputes the
 * mark from the stored index or, failing that, from the running runtime. A click is turned into a
 * row index, which has to line up with kRowVersions; the runtime is switched first and the choice
 * stored afterwards.
 */
#include "app/settings/KTSettingsRuntimeViewController.h"

#include "KTPHPRuntimes.h"
#include "app/common/KTKeys.h"
#include "app/server/KTPHPParser.h"
#include "app/workspace/core/KTWorkspaceRoot.h"
#include "platform/UserDefaults.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The order is the row order and, through runtimeIndexForRow(), fixes the stored number: "7.3" in
// row 0 is 2 and "8.2" in row 3 is 5. Reordering would change what an already stored number
// selects.
constexpr const char *kRowVersions[] = {"7.3", "8.0", "8.1", "8.2"};
// Has to equal the length of kRowVersions, because the loops index the array up to it.
constexpr int kRowCount = 4;
constexpr int kRowHeight = 30;
const QString kCheckmark = QStringLiteral("\u2713");

// Compares the text exactly, so the build table has to spell a version as its row does, such as
// "8.1".
bool isPartOfThisBuild(const char *version)
{
    const auto &builds = availableRuntimeBuilds();
    return std::any_of(builds.begin(), builds.end(), [&](const KTPHPRuntimeBuild &b) { return qstrcmp(b.version, version) == 0; });
}

// Gives -1 for text that equals no row, for example "8.1.2"; viewWillAppear() then leaves the list
// without a mark.
int rowOfVersion(const QString &version)
{
    for (int r = 0; r < kRowCount; ++r) {
        if (version == QLatin1String(kRowVersions[r]))
            return r;
    }
    return -1;
}
} // namespace

KTSettingsRuntimeViewController::KTSettingsRuntimeViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KTSettingsRuntimeViewController"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("\u2039 Settings"), this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    top->addWidget(back);
    top->addStretch(1);
    layout->addLayout(top);
    auto *title = new QLabel(QStringLiteral("PHP Version"), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);

    m_tableView = new QTreeWidget(this);
    m_tableView->setObjectName(QStringLiteral("runtimeTable"));
    m_tableView->setColumnCount(2);
    m_tableView->setHeaderHidden(true);
    m_tableView->setRootIsDecorated(false);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->header()->setStretchLastSection(false);
    m_tableView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tableView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    for (int r = 0; r < kRowCount; ++r) {
        const bool available = isPartOfThisBuild(kRowVersions[r]);
        QString caption = QStringLiteral("PHP %1").arg(QLatin1String(kRowVersions[r]));
        if (!available)
            caption += QStringLiteral(" (not part of this build)");
        auto *item = new QTreeWidgetItem(m_tableView, {caption, QString()});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setSizeHint(0, QSize(0, kRowHeight));
        if (!available)
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    // Sized to its four rows, like the settings page's sections, rather than to the dialog.
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Four rows of 30 make 120, plus the frame at top and bottom and 2 spare. With the scroll bar
    // off, a taller row would be cut off.
    m_tableView->setFixedHeight(kRowCount * kRowHeight + 2 * m_tableView->frameWidth() + 2);
    layout->addWidget(m_tableView);
    auto *note = new QLabel(QStringLiteral("The chosen version runs your pages at once and at every later start."), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);

    connect(m_tableView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (item->flags() & Qt::ItemIsEnabled)
            tableViewDidSelectRow(m_tableView->indexOfTopLevelItem(item));
    });
    connect(back, &QPushButton::clicked, this, &KTSettingsRuntimeViewController::backRequested);
}

KTSettingsRuntimeViewController::Accessory KTSettingsRuntimeViewController::accessoryForRow(int row) const
{
    const QTreeWidgetItem *item = m_tableView->topLevelItem(row);
    return item && item->text(1) == kCheckmark ? Accessory::Checkmark : Accessory::None;
}

void KTSettingsRuntimeViewController::setAccessory(int row, Accessory accessory)
{
    if (QTreeWidgetItem *item = m_tableView->topLevelItem(row))
        item->setText(1, accessory == Accessory::Checkmark ? kCheckmark : QString());
}

void KTSettingsRuntimeViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and need no new marks.
    if (!event->spontaneous())
        viewWillAppear();
}

void KTSettingsRuntimeViewController::viewWillAppear()
{
    // A stored 4 checks row 2, "8.1", provided this build carries it.
    const qint64 stored = UserDefaults::standard().integerForKey(KTKeys::kSelectedPHPVersion);
    int checked = -1;
    for (int r = 0; r < kRowCount; ++r) {
        if (stored == runtimeIndexForRow(r) && isPartOfThisBuild(kRowVersions[r]))
            checked = r;
    }
    // Unset, 0 and 1, or a runtime this build lacks: start-up fell back to another runtime,
    // and that one is running.
    if (checked < 0) {
        // With no runtime at all, checked stays -1 and the loop below clears the whole column.
        if (std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser())
            checked = rowOfVersion(runtime->phpVersion());
    }
    for (int r = 0; r < kRowCount; ++r)
        setAccessory(r, r == checked ? Accessory::Checkmark : Accessory::None);
}

void KTSettingsRuntimeViewController::tableViewDidSelectRow(int row)
{
    // Guards direct callers too, not just clicks: a bad or unavailable row leaves the runtime, the
    // stored choice and the marks untouched.
    if (row < 0 || row >= kRowCount || !isPartOfThisBuild(kRowVersions[row]))
        return;
    setAccessory(row, Accessory::Checkmark);
    KTPHPParser::switchToPHPVersion(runtimeIndexForRow(row));
    // Fetched after the switch, so that the workspace path goes to the runtime that is shared now.
    if (std::shared_ptr<KTPHPRuntime> runtime = KTPHPParser::sharedParser())
        runtime->configurePHPStorePath(KTWorkspaceRoot::phpStorePath());
    UserDefaults::standard().setObject(runtimeIndexForRow(row), KTKeys::kSelectedPHPVersion);
    // The new row was marked above; clearing the others leaves exactly one mark.
    for (int r = 0; r < kRowCount; ++r) {
        if (r != row)
            setAccessory(r, Accessory::None);
    }
    m_tableView->setCurrentItem(m_tableView->topLevelItem(row));
}
