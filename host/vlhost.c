/* vlhost: a small stand-in for the modelling host. Loads a model from an OBJ
 * file, finds the tool plug-ins, lists them, runs one on the model and writes
 * the model back out. The plug-in's dialog is shown as it is, or answered
 * automatically with --answer. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DialogAnswer.h"
#include "ObjModel.h"
#include "PlugInLoader.h"
#include "PlugInSlots.h"
#include "vlModelLib.h"

#define MAX_SELECTED 64

static const char kUsage[] =
    "usage: vlhost [options] [INPUT.obj [OUTPUT.obj]]\n"
    "  --plugins DIR        folder with plug-in DLLs (default: the folder of vlhost.exe)\n"
    "  --list               list the plug-ins by kind and title, then stop\n"
    "  --tool TITLE         run the plug-in with this title (default: the first found)\n"
    "  --select NAME        select the mesh of this name; repeatable (default: every mesh)\n"
    "  --answer PRESS       answer the dialog: ok, cancel, esc, enter or close (fails when\n"
    "                       the dialog never appears, as without a display)\n"
    "  --skin-width TEXT    with --answer: text for the skin-width field\n"
    "  --max-vertices TEXT  with --answer: text for the vertex-limit field\n"
    "  --delay MS           with --answer: leave the dialog on screen this long first\n";

/* Control ids of the HullSmith settings dialog. */
#define SKIN_WIDTH_FIELD 1001
#define MAX_VERTICES_FIELD 1003

/* The strings point into argv and are not owned. A zero or NULL member means the option was not
   given; press counts only when answer is 1. */
typedef struct Options {
    const char* pluginFolder;
    int listOnly;
    const char* tool;
    const char* selected[MAX_SELECTED];
    int selectedCount;
    int answer;
    DialogPress press;
    const char* skinWidth;
    const char* maxVertices;
    unsigned int delayMs;
    const char* input;
    const char* output;
} Options;

static int ParseOptions(int argc, char** argv, Options* options) {
    memset(options, 0, sizeof *options);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        /* The following argument is fetched ahead for every option, and takesValue decides whether
           the loop steps over it. With "--delay 200 in.obj", value is "200" and the next round
           starts at in.obj. */
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        int takesValue = 1;
        if (strcmp(arg, "--list") == 0) {
            options->listOnly = 1;
            takesValue = 0;
        } else if (arg[0] == '-' && arg[1] == '-' && !value) {
            /* Tested before the options that take a value, so their branches can use value without
               a null check. --list comes earlier because it may be the last argument. */
            fprintf(stderr, "vlhost: %s needs a value\n", arg);
            return 0;
        } else if (strcmp(arg, "--plugins") == 0) {
            options->pluginFolder = value;
        } else if (strcmp(arg, "--tool") == 0) {
            options->tool = value;
        } else if (strcmp(arg, "--select") == 0) {
            if (options->selectedCount == MAX_SELECTED) {
                fprintf(stderr, "vlhost: at most %d --select options\n", MAX_SELECTED);
                return 0;
            }
            options->selected[options->selectedCount++] = value;
        } else if (strcmp(arg, "--answer") == 0) {
            if (!DialogPressFromName(value, &options->press)) {
                fprintf(stderr, "vlhost: unknown answer '%s'\n", value);
                return 0;
            }
            options->answer = 1;
        } else if (strcmp(arg, "--skin-width") == 0) {
            options->skinWidth = value;
        } else if (strcmp(arg, "--max-vertices") == 0) {
            options->maxVertices = value;
        } else if (strcmp(arg, "--delay") == 0) {
            options->delayMs = (unsigned int)strtoul(value, NULL, 10);
        } else if (arg[0] == '-' && arg[1] == '-') {
            fprintf(stderr, "vlhost: unknown option %s\n", arg);
            return 0;
        } else {
            /* Whatever does not begin with two dashes is a file name, even "-x": the first is the
               input, the second the output. */
            takesValue = 0;
            if (!options->input) {
                options->input = arg;
            } else if (!options->output) {
                options->output = arg;
            } else {
                fprintf(stderr, "vlhost: too many files\n");
                return 0;
            }
        }
        if (takesValue) ++i;
    }
    return 1;
}

static void ExecutableFolder(char* folder, size_t size) {
    DWORD length = GetModuleFileNameA(NULL, folder, (DWORD)size);
    /* The call returns 0 on failure and the buffer size when the path was cut, so both cases fall
       back to the current folder. Otherwise the file name is cut off: C:\tools\vlhost.exe becomes
       C:\tools. */
    if (length == 0 || length >= size) {
        snprintf(folder, size, ".");
        return;
    }
    char* slash = strrchr(folder, '\\');
    if (slash) *slash = '\0';
}

/* Without a title the first plug-in of the set matches; with one, the title must be equal to the
   letter. The result points into the set and holds until UnloadPlugIns. */
static LoadedPlugIn* ChooseTool(PlugInSet* set, const char* title) {
    for (int i = 0; i < set->count; ++i) {
        if (!title || strcmp(PlugInTitle(set->items[i].object), title) == 0) return &set->items[i];
    }
    return NULL;
}

/* Returns the process's exit status. The model is created here, and every way out must release it. */
static int RunTool(const Options* options, LoadedPlugIn* tool) {
    vlModel* model = vlModel_Create();
    char error[256];
    if (!ObjRead(options->input, model, error, sizeof error)) {
        fprintf(stderr, "vlhost: %s: %s\n", options->input, error);
        vlModel_Release(model);
        return 1;
    }
    /* Reading can succeed on a file without a single "v" line, since other statements are ignored,
       so the meshes that have vertices are counted separately. */
    int32_t withVertices = 0;
    for (int32_t m = 0; m < model->meshCount; ++m) withVertices += model->meshes[m].vertexCount > 0;
    if (withVertices == 0) {
        fprintf(stderr, "vlhost: %s: no vertices (\"v x y z\" lines) found: is it an OBJ file?\n", options->input);
        vlModel_Release(model);
        return 1;
    }
    /* All names are checked before the selection is made, so a misspelt one stops the run instead
       of leaving its mesh out. Meshes without vertices do not count, because the selection bit
       lives in a mesh's first vertex. */
    for (int i = 0; i < options->selectedCount; ++i) {
        int found = 0;
        /* A stored name may fill all 33 bytes without a terminator, so the comparison stops there.
           The length test then refuses a longer request that merely begins alike: 40 characters
           whose first 33 match are not a match. */
        for (int32_t m = 0; m < model->meshCount && !found; ++m)
            found = model->meshes[m].vertexCount > 0 &&
                    strncmp(model->meshes[m].name, options->selected[i], sizeof model->meshes[m].name) == 0 &&
                    strlen(options->selected[i]) <= sizeof model->meshes[m].name;
        if (!found) {
            fprintf(stderr, "vlhost: %s: --select %s: no mesh of that name with vertices; the meshes are", options->input,
                    options->selected[i]);
            /* The precision from strnlen keeps the printing inside a name that has no terminator. */
            for (int32_t m = 0; m < model->meshCount; ++m)
                if (model->meshes[m].vertexCount > 0)
                    fprintf(stderr, " %.*s", (int)strnlen(model->meshes[m].name, sizeof model->meshes[m].name),
                            model->meshes[m].name);
            fputc('\n', stderr);
            vlModel_Release(model);
            return 1;
        }
    }
    SelectMeshes(model, options->selected, options->selectedCount);
    /* Taken before the run, so that the difference afterwards is the number of meshes the plug-in
       added. */
    int32_t meshesBefore = model->meshCount;

    DialogAnswer answer;
    /* Zeroing leaves typed NULL in both fields, so texts are only set, not typed. A width or limit
       not given on the command line is NULL too and leaves its field as the dialog shows it. */
    memset(&answer, 0, sizeof answer);
    if (options->answer) {
        answer.caption = PlugInTitle(tool->object);
        answer.fields[0].controlId = SKIN_WIDTH_FIELD;
        answer.fields[0].text = options->skinWidth;
        answer.fields[1].controlId = MAX_VERTICES_FIELD;
        answer.fields[1].text = options->maxVertices;
        answer.fieldCount = 2;
        answer.press = options->press;
        answer.delayMs = options->delayMs;
        /* The timer code keeps a pointer to this local record, so DialogAnswerDisarm must run
           before the function returns. */
        DialogAnswerArm(&answer);
    }
    /* Pointers to mesh records taken before this call may be stale after it, because adding meshes
       can move the array. */
    int32_t result = PlugInRunOnModel(tool->object, model);
    DialogAnswerDisarm();
    /* Without an answered dialog the run counts as failed, and no output file is written. */
    if (options->answer && !answer.answered) {
        fprintf(stderr,
                "vlhost: the plug-in's dialog never appeared, so --answer had nothing to answer (no display? run "
                "under X or Xvfb, or in a prefix with wine's null graphics driver)\n");
        vlModel_Release(model);
        return 1;
    }

    printf("ran \"%s\": result %d, %d mesh(es) added\n", PlugInTitle(tool->object), (int)result,
           (int)(model->meshCount - meshesBefore));
    int status = 0;
    /* The plug-in's result is only printed; from here on the exit status depends on the writing
       alone. Without an output name the changed model is dropped. */
    if (options->output && !ObjWrite(options->output, model)) {
        fprintf(stderr, "vlhost: cannot write %s\n", options->output);
        status = 1;
    }
    vlModel_Release(model);
    return status;
}

int main(int argc, char** argv) {
    Options options;
    /* Status 2 marks a wrong command line, 1 a run that failed. Only --list works without an input
       file. */
    if (!ParseOptions(argc, argv, &options) || (!options.listOnly && !options.input)) {
        fputs(kUsage, stderr);
        return 2;
    }
    char folder[MAX_PATH];
    if (options.pluginFolder) {
        snprintf(folder, sizeof folder, "%s", options.pluginFolder);
    } else {
        ExecutableFolder(folder, sizeof folder);
    }

    static PlugInSet plugIns;
    LoadPlugIns(folder, &plugIns);
    /* The list is printed on every run, with --list or without. */
    for (int i = 0; i < plugIns.count; ++i) {
        printf("plug-in: kind %d, title \"%s\" (%s)\n", (int)PlugInKind(plugIns.items[i].object),
               PlugInTitle(plugIns.items[i].object), plugIns.items[i].path);
    }
    int status = 0;
    if (!options.listOnly) {
        LoadedPlugIn* tool = ChooseTool(&plugIns, options.tool);
        if (!tool) {
            /* The three pieces add the quoted title only when one was given: no plug-in "Hull" in
               DIR, or else no plug-in in DIR. */
            fprintf(stderr, "vlhost: no plug-in %s%s%sin %s\n", options.tool ? "\"" : "",
                    options.tool ? options.tool : "", options.tool ? "\" " : "", folder);
            status = 1;
        } else {
            status = RunTool(&options, tool);
        }
    }
    /* Must follow RunTool, which calls into the chosen library and uses the title it returns. */
    UnloadPlugIns(&plugIns);
    return status;
}
