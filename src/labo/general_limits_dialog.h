// Thresholds for every bench, or every bench whose name matches a pattern: the site's usual
// limits set once; a bench's own threshold on a channel wins over them.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "common/number_text.h"
#include "labo/model/lab_model.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

class GeneralLimitsDialog final : public QDialog {
    Q_OBJECT
  public:
    // `save` keeps the general thresholds, all of them, once changed.
    GeneralLimitsDialog(Lab& lab, std::function<void(const std::vector<GeneralLimits>&)> save,
                        QWidget* parent = nullptr);
    QLineEdit& PatternEdit() const { return *pattern_; }
    QLineEdit& MinimumEdit(int channel) const {
        return *minimum_[static_cast<std::size_t>(channel)];
    }
    QLineEdit& MaximumEdit(int channel) const {
        return *maximum_[static_cast<std::size_t>(channel)];
    }
    QPushButton& ApplyButton() const { return *apply_; }
    QLabel& Message() const { return *message_; }

  private:
    void ShowPattern();
    void ShowList();
    void Apply();

    Lab& lab_;
    std::function<void(const std::vector<GeneralLimits>&)> save_;
    NumberTexts texts_;
    QLineEdit* pattern_;
    std::array<QLineEdit*, ChannelCount> minimum_{};
    std::array<QLineEdit*, ChannelCount> maximum_{};
    QPushButton* apply_;
    QLabel* list_;
    QLabel* message_;
};

}  // namespace morvane
