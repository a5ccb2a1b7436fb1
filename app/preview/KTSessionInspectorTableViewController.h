#pragma once

#include "runtime/include/KTPHPRuntime.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>

class QPushButton;
class QTextEdit;
class QTreeWidget;

// One reading of what the error and session panel shows: the runtime's error list and cookie
// cache taken at the same moment, so counts and rows always agree while pages keep running.
struct KTSessionInspectorSnapshot {
    QList<KTPHPErrorRecord> errors;
    QMap<QString, QString> cookies;

    static KTSessionInspectorSnapshot take(const KTPHPRuntime *runtime);

    static int numberOfSections() { return 2; }
    int numberOfRowsInSection(int section) const;
    static QString titleForHeaderInSection(int section);
    QString messageAtIndexPath(int section, int row) const;
    // Row 0 of the session section while the cache holds a name: "Clear session".
    bool isButtonRow(int section, int row) const;
    // A row that shows one of PHP's messages (drawn red).
    bool isErrorRow(int section, int row) const;
    int heightForRowAtIndexPath(int section, int row) const;

    static constexpr int kTextWidth = 507;
    static constexpr int kTextHeightLimit = 1000;
};

// A text row of the panel.
class KTErrorTableViewCell : public QWidget {
    Q_OBJECT
public:
    explicit KTErrorTableViewCell(QWidget *parent = nullptr);
    QTextEdit *errorTextView() const { return m_errorTextView; }
    // The row's background: none, or the red of an error row.
    void setContentBackground(const QColor &colour);
    QColor contentBackground() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTextEdit *m_errorTextView;
    QColor m_background;
};

// The "Clear session" row.
class KTButtonTableViewCell : public QWidget {
    Q_OBJECT
public:
    explicit KTButtonTableViewCell(QWidget *parent = nullptr);
    QPushButton *button() const { return m_button; }

private:
    QPushButton *m_button;
};

// The error and session panel over the preview: PHP's messages of the last run, the
// runtime's cookie cache, and "Clear session". It keeps nothing of its own: every reload
// reads the runtime anew.
class KTSessionInspectorTableViewController : public QFrame {
    Q_OBJECT
public:
    explicit KTSessionInspectorTableViewController(QWidget *parent = nullptr);

    const KTSessionInspectorSnapshot &snapshot() const { return m_snapshot; }
    QTreeWidget *tableView() const { return m_table; }
    QPushButton *doneButton() const { return m_doneButton; }

    // Reads the runtime and rebuilds the rows.
    void reloadData();
    QString messageAtIndexPath(int section, int row) const { return m_snapshot.messageAtIndexPath(section, row); }
    // The cells in table order (text rows and the button row).
    QList<QWidget *> cells() const;

    // Empties the runtime's cookie cache, the local server's cookie store and the web view's
    // cookies of the local server, so the next page starts a new session.
    void clearSession();
    void done();

    static QColor errorRowColour();

signals:
    void dismissed();
    void sessionCleared();

private:
    QTreeWidget *m_table;
    QPushButton *m_doneButton;
    KTSessionInspectorSnapshot m_snapshot;
};
