#pragma once
// Answers the message boxes a window opens while a test drives it, and records each one.
//
// The windows open their boxes with exec(), which blocks the test body inside a nested event
// loop; a timer that re-arms every 10 ms finds the box there, records it and presses the
// button the test queued. Modeless boxes (shown with show()) are recorded too and left open.

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTimer>

struct RecordedBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QStringList buttons; // button texts in the box's order
    QString pressed;     // text of the button pressed; empty for a modeless box
    bool modal = true;
};

class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(QObject *parent = nullptr);
    ~ModalAnswerer() override;

    // Queue the answer for the next modal box.
    void answerNext(QMessageBox::StandardButton button);
    // Queue an answer by the button's text (for boxes with custom buttons).
    void answerNextByText(const QString &text);
    // Answer every box whose text contains part with this button, whenever no queued answer
    // waits; for a test that cannot know in what order its boxes come. A later call for the
    // same part replaces the button. Such boxes count as expected.
    void answerByText(const QString &part, QMessageBox::StandardButton button);
    // Answer every box that has no queued answer with this button (default: Escape button).
    void setDefaultAnswer(QMessageBox::StandardButton button) { m_default = button; }
    // Leave each modal box up for this long before answering it (default: answer at once),
    // for tests that look at what happens while a box waits.
    void setAnswerDelay(int ms) { m_delayMs = ms; }

    const QList<RecordedBox> &boxes() const { return m_boxes; }
    int count() const { return m_boxes.size(); }
    const RecordedBox &last() const { return m_boxes.last(); }
    // Boxes that met an empty queue: a test that expects none checks this is zero.
    int unexpected() const { return m_unexpected; }
    int pendingAnswers() const { return m_answers.size(); }
    void clear();
    // Bounded wait until at least n boxes are recorded.
    bool waitForBoxes(int n, int timeoutMs = 10000);
    // Closes every modeless box still open.
    void closeModeless();

private slots:
    void poll();

private:
    struct Answer {
        QMessageBox::StandardButton button;
        QString text;
    };
    void record(QMessageBox *box, bool modal);
    QTimer m_timer;
    QList<Answer> m_answers;
    QList<QPair<QString, QMessageBox::StandardButton>> m_byText;
    QList<RecordedBox> m_boxes;
    QList<QPointer<QMessageBox>> m_modeless;
    QMessageBox::StandardButton m_default = QMessageBox::NoButton;
    int m_unexpected = 0;
    int m_delayMs = 0;
    QPointer<QMessageBox> m_waiting; // the modal box being left up, and since when
    QElapsedTimer m_waitingSince;
};
