#pragma once

#include <QWidget>

class QTreeWidget;

// The runtime list: one row per PHP version, oldest first, the chosen one checked. A tap
// switches the runtime at once and is remembered for the next launch. Rows of runtimes that
// this build does not carry are shown and can't be chosen.
class KTSettingsRuntimeViewController : public QWidget {
    Q_OBJECT
public:
    enum class Accessory { None, Checkmark };

    explicit KTSettingsRuntimeViewController(QWidget *parent = nullptr);

    QTreeWidget *tableView() const { return m_tableView; }
    Accessory accessoryForRow(int row) const;
    // The runtime index that row r selects: r + 2.
    static int runtimeIndexForRow(int row) { return row + 2; }

    // Marks the stored choice, or the running runtime's row when the stored index names none of
    // this build.
    void viewWillAppear();
    void tableViewDidSelectRow(int row);

signals:
    void backRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setAccessory(int row, Accessory accessory);

    QTreeWidget *m_tableView;
};
