#pragma once
// The loading dialog's model: what the full-window dialog shows while a
// project loads (its title, the step text, the progress bar and the
// percentage). The shell reports into it; the view binds to it, and tests
// read the values from it rather than from pixels.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QList>

class ProjectLoadingDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString stepText READ stepText NOTIFY stepTextChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // The bar shows the progress only strictly between 0 and 1, an
    // animation otherwise.
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY progressChanged)
    // The progress as a whole percentage followed by "%".
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)

public:
    explicit ProjectLoadingDialog(QObject* parent = nullptr);

    QString title() const;
    QString stepText() const { return _stepText; }
    double progress() const { return _progress; }
    bool indeterminate() const { return !(_progress > 0 && _progress < 1); }
    QString percentText() const;

    // The progress becomes `fraction` clamped to 0..1 (a NaN reads as 0);
    // with a step key the step text becomes its translation.
    void report(double fraction, const QString& stepKey = {});

    // Every progress value reported, in order (repeats included), for the
    // shell's own checks and the tests.
    const QList<double>& history() const { return _history; }

    // The view's route has left the navigation stack (popped, or taken
    // away with the routes above the first when a running screen came).
    Q_INVOKABLE void routeRemoved() { _routeGone = true; }
    bool routeGone() const { return _routeGone; }

signals:
    void stepTextChanged();
    void progressChanged();

private:
    QString _stepText;
    double _progress = 0;
    QList<double> _history;
    bool _routeGone = false;
};
