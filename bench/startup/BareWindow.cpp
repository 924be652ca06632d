// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the start-up benchmark: a bare Qt window with a 200-item tree, which ends
// once the tree has been painted, as rechtewart does with RW_QUIT_AFTER_FIRST_PAINT=1.

#include <QApplication>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

namespace {

class QuitAfterPaint : public QObject {
public:
    explicit QuitAfterPaint(QWidget* viewport) : m_viewport(viewport) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_viewport && e->type() == QEvent::Paint && !m_quitting) {
            m_quitting = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    QWidget* m_viewport;
    bool m_quitting = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto* tree = new QTreeView(&window);
    auto* model = new QStandardItemModel(tree);
    // 20 groups of 9 items each: 200 items, as a product's permission tree has about.
    for (int g = 0; g < 20; ++g) {
        auto* group = new QStandardItem(QStringLiteral("Gruppe %1").arg(g + 1));
        for (int i = 0; i < 9; ++i)
            group->appendRow(
                new QStandardItem(QStringLiteral("Menüpunkt %1.%2").arg(g + 1).arg(i + 1)));
        model->appendRow(group);
    }
    tree->setModel(model);
    tree->expandAll();
    window.setCentralWidget(tree);
    window.resize(800, 600);
    QuitAfterPaint quit(tree->viewport());
    tree->viewport()->installEventFilter(&quit);
    window.show();
    return app.exec();
}
