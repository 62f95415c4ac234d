/*
 * Polls the application's windows from a timer, records the message boxes it finds and presses a
 * button in the modal ones. The test sets up queued answers and text rules beforehand; a poll
 * handles at most one modal box and looks at the queue first, then the rules, then the default.
 * The timer also fires in the box's nested event loop, so the click can release the blocked test
 * body.
 */
#include "modalanswerer.h"

#include "testenv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

ModalAnswerer::ModalAnswerer(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(10);
}

ModalAnswerer::~ModalAnswerer()
{
    closeModeless();
}

void ModalAnswerer::answerNext(QMessageBox::StandardButton button)
{
    m_answers.append({button, QString()});
}

void ModalAnswerer::answerNextByText(const QString &text)
{
    m_answers.append({QMessageBox::NoButton, text});
}

void ModalAnswerer::answerByText(const QString &part, QMessageBox::StandardButton button)
{
    for (auto &rule : m_byText) {
        if (rule.first == part) {
            // Replaced in place, so the rule keeps its rank: poll() takes the first rule whose
            // part matches.
            rule.second = button;
            return;
        }
    }
    m_byText.append({part, button});
}

// The text rules, the default answer, the delay and any open modeless boxes outlast this call.
void ModalAnswerer::clear()
{
    m_boxes.clear();
    m_answers.clear();
    m_unexpected = 0;
}

bool ModalAnswerer::waitForBoxes(int n, int timeoutMs)
{
    return waitUntil([&] { return m_boxes.size() >= n; }, timeoutMs);
}

void ModalAnswerer::closeModeless()
{
    for (const QPointer<QMessageBox> &box : qAsConst(m_modeless)) {
        if (box)
            box->close();
    }
    m_modeless.clear();
}

void ModalAnswerer::record(QMessageBox *box, bool modal)
{
    RecordedBox r;
    r.icon = box->icon();
    r.title = box->windowTitle();
    r.text = box->text();
    r.modal = modal;
    for (QAbstractButton *b : box->buttons())
        r.buttons << b->text();
    m_boxes.append(r);
    // Keeps the next poll from recording the same modeless box again.
    box->setProperty("qxRecorded", true);
}

void ModalAnswerer::poll()
{
    // Modeless boxes: recorded once, left for the test to inspect or close.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible() && !box->isModal() &&
            !box->property("qxRecorded").toBool()) {
            record(box, false);
            m_modeless.append(box);
        }
    }

    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    if (m_delayMs > 0) {
        // With a delay of 50 ms, the first poll that sees the box only starts the clock; a poll 40
        // ms later returns, one at 50 ms answers.
        if (m_waiting != box) {
            m_waiting = box;
            m_waitingSince.start();
            return;
        }
        if (m_waitingSince.elapsed() < m_delayMs)
            return;
        // Forgotten before the click, so the same box object shown again waits the full delay.
        m_waiting = nullptr;
    }
    record(box, true);

    QAbstractButton *target = nullptr;
    bool ruled = false;
    if (m_answers.isEmpty()) {
        for (const auto &rule : qAsConst(m_byText)) {
            if (box->text().contains(rule.first)) {
                target = box->button(rule.second);
                ruled = true;
                break;
            }
        }
    }
    if (!m_answers.isEmpty()) {
        const Answer a = m_answers.takeFirst();
        if (a.button != QMessageBox::NoButton) {
            target = box->button(a.button);
        } else {
            for (QAbstractButton *b : box->buttons()) {
                // The match is exact, including any & that marks a shortcut key.
                if (b->text() == a.text)
                    target = b;
            }
        }
    } else if (!ruled) {
        ++m_unexpected;
        if (m_default != QMessageBox::NoButton)
            target = box->button(m_default);
        if (!target)
            target = box->escapeButton();
        if (!target && !box->buttons().isEmpty())
            target = box->buttons().first();
    }
    // A queued or ruled button that the box lacks ends up here: the first button is pressed and
    // m_unexpected does not change.
    if (!target && !box->buttons().isEmpty())
        target = box->buttons().first();
    // Stored before the click, whose handlers may add further records and so change what last()
    // refers to.
    m_boxes.last().pressed = target ? target->text() : QString();
    if (target)
        target->click();
    else
        box->reject();
}
