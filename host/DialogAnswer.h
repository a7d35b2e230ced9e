/* Answers a plug-in's modal dialog the way a user would, for scripts and
 * tests: once the dialog is on screen it puts texts into edit fields
 * (WM_SETTEXT, as pasting does) and then presses a button, the Esc or Enter
 * key, or the close box, through the window messages those actions produce.
 *
 * Arm it before calling into the plug-in, on the thread that will run the
 * dialog; a thread timer, dispatched by the dialog's own modal loop, finds
 * the dialog and acts. */
#ifndef VL_DIALOG_ANSWER_H
#define VL_DIALOG_ANSWER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum DialogPress {
    DIALOG_PRESS_OK,       /* BM_CLICK on the OK button */
    DIALOG_PRESS_CANCEL,   /* BM_CLICK on the Cancel button */
    DIALOG_PRESS_ESCAPE,   /* the Esc key */
    DIALOG_PRESS_ENTER,    /* the Enter key */
    DIALOG_PRESS_CLOSE_BOX /* the caption's close box (SC_CLOSE) */
} DialogPress;

#define DIALOG_MAX_FIELDS 4
#define DIALOG_TEXT_SIZE 64

typedef struct DialogField {
    int controlId;
    const char* text;                /* put into the field; NULL leaves it alone */
    const char* typed;               /* then typed over the field's whole text, one WM_CHAR per
                                        character ('\b' is the backspace key); NULL types nothing */
    char typedText[DIALOG_TEXT_SIZE]; /* out: the field's text after the typing */
    char seenText[DIALOG_TEXT_SIZE]; /* out: the field's text when the dialog appeared */
    int seenEnabled;                 /* out: whether the field was enabled then */
} DialogField;

typedef struct DialogAnswer {
    const char* caption; /* the dialog to answer: class #32770 with this caption */
    DialogField fields[DIALOG_MAX_FIELDS];
    int fieldCount;
    DialogPress press;
    unsigned int delayMs; /* how long the dialog stays on screen before the answer */
    int answered;         /* out: the dialog was found and answered */
} DialogAnswer;

/* The texts accepted by DialogPressFromName: ok, cancel, esc, enter, close. */
int DialogPressFromName(const char* name, DialogPress* press);

/* Starts watching for the dialog; the answer record must live until
 * DialogAnswerDisarm. Returns 0 when no timer could be made. */
int DialogAnswerArm(DialogAnswer* answer);
void DialogAnswerDisarm(void);

#ifdef __cplusplus
}
#endif

#endif
