#pragma once

#include "platform/NavigationController.h"

#include <QWidget>

#include <memory>

class KTActivityIndicatorView;
class KTScriptRun;
class KTSourceTextView;
class QAction;
class QLabel;
class QToolButton;

// "Run as Script": runs one PHP file straight through the active runtime, without the server
// and the web view, and shows its raw output growing once a second, then the messages PHP
// logged after a line "Errors:". The run goes on to its end even when the screen is left.
class KTScriptViewController : public QWidget, public NavigationScreen {
    Q_OBJECT
public:
    // scriptPath: the script's absolute path. Empty: the one stored as the runtime's script
    // path, as a caller may have left it there.
    explicit KTScriptViewController(const QString &scriptPath = QString(), QWidget *parent = nullptr);
    ~KTScriptViewController() override;

    KTSourceTextView *sourceTextView() const { return m_sourceTextView; }
    KTActivityIndicatorView *activityIndicatorView() const { return m_activityIndicatorView; }
    QToolButton *backButton() const { return m_backButton; }
    QLabel *headerLabel() const { return m_headerLabel; }
    QList<QAction *> keyCommands() const;

    QString scriptPath() const { return m_scriptPath; }
    // The script's path as the web sees it ("/folder/s.php").
    QString relativeScriptPath() const;
    bool isRunning() const;
    // The final text is shown (the run ended, or could not start).
    bool hasFinished() const { return m_finished; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void pop();

private:
    void startRun();
    void showText(const QString &text);
    void finish(const QString &text);

    KTSourceTextView *m_sourceTextView;
    KTActivityIndicatorView *m_activityIndicatorView;
    QToolButton *m_backButton;
    QLabel *m_headerLabel;
    QAction *m_stopAction;
    QString m_scriptPath;
    std::shared_ptr<KTScriptRun> m_run;
    bool m_started = false;
    bool m_finished = false;
};
