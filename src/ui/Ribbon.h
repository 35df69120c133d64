#pragma once

#include <QStyle>
#include <QTabWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QToolButton;

namespace harvolen {

enum class RibbonItemKind { LargeButton, SmallButton, CheckBox, DropDown };

// One item of the ribbon as it is laid out.
struct RibbonItem {
    QString name;
    RibbonItemKind kind;
    QString caption;
    QString hint;
    bool beginGroup = false;
    int tab = 0;
    QWidget* widget = nullptr;  // QToolButton, QCheckBox, or the QComboBox of a drop-down
};

// The command ribbon: four tabs of one group each. Large buttons stand alone
// with a big icon; small buttons, check boxes and drop-downs stack three to a
// column; an item that starts a new group is set off by a separator line.
// Every item's widget is named after the item.
class Ribbon : public QTabWidget {
    Q_OBJECT

public:
    explicit Ribbon(QWidget* parent = nullptr);

    // Every item, tab by tab, in ribbon order.
    const std::vector<RibbonItem>& Items() const { return items_; }
    QString GroupCaption(int tab) const { return groupCaptions_.value(tab); }

    QToolButton* Button(const QString& name) const;
    QCheckBox* CheckBox(const QString& name) const;
    QComboBox* DropDown(const QString& name) const;

private:
    struct ItemDef {
        const char* name;
        RibbonItemKind kind;
        QString caption;
        QString hint;
        bool beginGroup = false;
        QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
        QStringList dropDownItems = {};
        QString initialText = {};
        bool initiallyChecked = false;
    };
    void AddTab(const QString& caption, const QString& groupCaption,
                const std::vector<ItemDef>& items);
    QWidget* MakeItem(const ItemDef& def, QWidget* parent);
    QWidget* Find(const QString& name) const;

    std::vector<RibbonItem> items_;
    QStringList groupCaptions_;
};

}  // namespace harvolen
