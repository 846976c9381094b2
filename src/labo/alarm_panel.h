// The alarm list: each threshold crossing (bench, channel, value, time) until acknowledged.
#pragma once

#include <QWidget>
#include <cstdint>

#include "common/number_text.h"
#include "labo/model/lab_model.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace morvane {

class AlarmPanel final : public QWidget {
    Q_OBJECT
  public:
    AlarmPanel(Lab& lab, NumberTexts texts, QWidget* parent = nullptr);
    // Shows the model's alarms again when they changed.
    void Refresh();
    QTableWidget& Table() const { return *table_; }
    QPushButton& AcknowledgeButton() const { return *acknowledge_; }
    QPushButton& AcknowledgeAllButton() const { return *acknowledgeAll_; }

  private:
    void AcknowledgeSelected();

    Lab& lab_;
    NumberTexts texts_;
    QLabel* title_;
    QTableWidget* table_;
    QPushButton* acknowledge_;
    QPushButton* acknowledgeAll_;
    std::uint64_t shownFirst_ = 0, shownLast_ = 0;
    std::size_t shownCount_ = 0;
};

}  // namespace morvane
