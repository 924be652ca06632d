// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

namespace rw {

// Dialog types, numbered as the message types of the original platform.
enum DlgType : int {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4
};

// Button kinds are bits; only the sets below are ever passed.
enum ButtonBits : int { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbRetry = 32, mbHelp = 1024 };
inline constexpr int mbSetOK = mbOK;                               // 4
inline constexpr int mbSetOKCancel = mbOK | mbCancel;              // 12
inline constexpr int mbSetOKCancelHelp = mbOK | mbCancel | mbHelp; // 1036
inline constexpr int mbSetYesNo = mbYes | mbNo;                    // 3
inline constexpr int mbSetYesNoCancel = mbYes | mbNo | mbCancel;   // 11
inline constexpr int mbSetRetryCancel = mbRetry | mbCancel;        // 40
// "Verwerfen" (mrYes) and "Zurück" (mrCancel): leaving levels that are not saved.
inline constexpr int mbSetDiscardBack = mbYes | mbCancel; // 9

// Result codes of the pressed button.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrRetry = 4, mrYes = 6, mrNo = 7 };

// Everything the logic layers need from the user interface. The main window implements it
// with its message box, input dialog and status line; tests script the answers.
class Prompts {
public:
    virtual ~Prompts() = default;

    // The message box: shows msg with caption and icon of dlgType and the button set;
    // returns the result code of the pressed button.
    virtual int message(const QString& msg, int dlgType, int buttons) = 0;

    // The name input: caption, prompt and initial text; nullopt when cancelled.
    virtual std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                             const QString& initial) = 0;

    // The platform's error box for a failure nobody handled: the failure's own text,
    // the application title as caption, one "OK" button.
    virtual void errorBox(const QString& text) = 0;

    // The platform's standard message box with the error symbol and one "OK" button, for
    // the few messages that do not go through the tool's own message box.
    virtual void standardErrorBox(const QString& text) { errorBox(text); }

    // The status line.
    virtual void status(const QString& text) = 0;
};

} // namespace rw
