/*
 * A stand-in for the claude and codex agents in tests. The tests copy this
 * program as "claude" or "codex" into a temporary folder and write its script
 * beside it, named after the copy plus ".script" ("claude.script"). No Qt, no
 * sanitizer: what it records is what a real agent would see.
 *
 * A script is read top to bottom, one directive per line; blank lines and
 * lines starting with "#" are skipped. TEXT runs to the end of the line and
 * takes the escapes \n \r \t \\ and \xHH; nothing else is special.
 *
 *   out TEXT            TEXT and a line feed on standard output
 *   outraw TEXT         TEXT alone on standard output
 *   err TEXT            TEXT and a line feed on standard error
 *   lines N TEXT        N times TEXT and a line feed on standard output
 *   fill out|err N      N bytes "x" on that stream, no line feed
 *   file PATH           the bytes of PATH on standard output (a recorded stream)
 *   errfile PATH        the bytes of PATH on standard error
 *   answer TEXT         TEXT into the file named after "--output-last-message"
 *   write PATH TEXT     TEXT into PATH
 *   read                standard input read to its end
 *   read N              at most N bytes of standard input, waiting for them
 *   closein             standard input closed
 *   sleep MS            a pause of MS milliseconds
 *   ignore-term         SIGTERM ignored from here on
 *   note-term PATH      SIGTERM noted from here on, not obeyed: each one
 *                       appends a line with CLOCK_MONOTONIC in ms to PATH
 *   stamp PATH          appends "PID start MS" to PATH now and "PID end MS"
 *                       when the agent ends, by exit or by SIGTERM (which
 *                       it then obeys), MS on CLOCK_MONOTONIC
 *   session-grandchild MS  a child in a session of its own that ignores SIGTERM
 *                       and closes its pipes, then waits MS
 *   session-daemon MS   a daemon's double fork: a child starts a session of
 *                       its own, forks a grandchild that ignores SIGTERM,
 *                       closes its pipes and waits MS, and ends at once
 *   bare-daemon MS      the same, but the grandchild then replaces itself
 *                       with sleep(1) and an empty environment, as
 *                       "exec env -i" does: it keeps nothing of the run
 *   grandchild MS       a child that ignores SIGTERM, holds standard output
 *                       and error open and lives MS milliseconds
 *   record PATH         what the agent sees, written to PATH (see below)
 *   hook TOOL           the tool-permission hook of "--settings" asked about
 *                       TOOL: the "command" of that JSON argument run with
 *                       /bin/sh -c, {"tool_name":"TOOL","tool_input":{}} on
 *                       its standard input. Only an answer whose
 *                       "permissionDecision" is "allow" (and no exit status
 *                       2) lets the tool run; otherwise every directive up to
 *                       the next "endtool" is skipped, as an agent skips a
 *                       denied tool's call and result.
 *   endtool             ends the directives of one tool use
 *   wheninput TEXT      inside the "when" that took the command line, the
 *                       directives up to the next "when" or "wheninput" run
 *                       only when the input read so far contains TEXT and no
 *                       earlier "wheninput" took it ("wheninput *": any);
 *                       so prompts that share one command line are told apart
 *   capture NAME TEXT   the input read so far between the two parts of TEXT
 *                       split at its first tab (\t), kept as NAME: from the
 *                       end of the first part's first occurrence to the next
 *                       occurrence of the second part (or the input's end);
 *                       nothing when the first part does not occur
 *   captureafter NAME TEXT  the same, its first part looked for only after
 *                       where the previous capture ended
 *   outfill TEXT        as "out", each {{NAME}} replaced by that capture
 *                       written as the inside of a JSON string, so a prompt
 *                       can be answered in a stream's JSON record
 *   when ARGS           the directives up to the next "when" run only when
 *                       the arguments joined with single blanks are ARGS;
 *                       "when *" takes any command line that no earlier
 *                       "when" took. One script so answers a probe's
 *                       "--version", "--help" and "auth status" and the run.
 *   exit N              ends with status N (the script's end: status 0)
 *   kill SIG            ends by signal SIG (TERM, KILL, INT, PIPE or a number)
 *
 * "record" writes one line per fact, values escaped as above: "argv0 PATH",
 * "arg VALUE" for each argument, "cwd PATH", "env NAME=VALUE" in the order of
 * the environment, "pid N", "pgid N", the "SigBlk:", "SigIgn:" and "SigCgt:"
 * lines of /proc/self/status as they are, "input BYTES" (all read so far) and
 * "grandchild N" once one was started. It goes to PATH.tmp first, then is
 * renamed, so a reader never sees half a record.
 *
 * A script that cannot be read or a directive that fails ends the agent with
 * status 64 to 71 and a line on standard error that starts "fake agent:".
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct buffer {
    char* data;
    size_t size;
    size_t capacity;
};

static void fail(int status, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("fake agent: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(status);
}

static void append(struct buffer* b, const char* bytes, size_t n)
{
    if (b->size + n + 1 > b->capacity) {
        size_t capacity = b->capacity ? b->capacity : 256;
        while (b->size + n + 1 > capacity)
            capacity *= 2;
        char* grown = realloc(b->data, capacity);
        if (!grown)
            fail(70, "out of memory");
        b->data = grown;
        b->capacity = capacity;
    }
    memcpy(b->data + b->size, bytes, n);
    b->size += n;
    b->data[b->size] = '\0';
}

static void writeAll(int fd, const char* bytes, size_t n)
{
    while (n > 0) {
        ssize_t written = write(fd, bytes, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(71, "write to descriptor %d failed: %s", fd, strerror(errno));
        }
        bytes += written;
        n -= (size_t)written;
    }
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static struct buffer unescape(const char* text)
{
    struct buffer out = {0};
    append(&out, "", 0);
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == '\\' && p[1]) {
            ++p;
            switch (*p) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case '\\': c = '\\'; break;
            case 'x':
                if (hexValue(p[1]) >= 0 && hexValue(p[2]) >= 0) {
                    c = (char)(hexValue(p[1]) * 16 + hexValue(p[2]));
                    p += 2;
                    break;
                }
                /* fall through */
            default: fail(65, "unknown escape \\%c", *p);
            }
        }
        append(&out, &c, 1);
    }
    return out;
}

static void appendEscaped(struct buffer* b, const char* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)bytes[i];
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            append(b, (const char*)&c, 1);
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            append(b, hex, 4);
        }
    }
}

static void appendLine(struct buffer* b, const char* key, const char* value, size_t n)
{
    append(b, key, strlen(key));
    append(b, " ", 1);
    appendEscaped(b, value, n);
    append(b, "\n", 1);
}

static struct buffer readFile(const char* path)
{
    struct buffer out = {0};
    append(&out, "", 0);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(66, "cannot open %s: %s", path, strerror(errno));
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(66, "cannot read %s: %s", path, strerror(errno));
        if (n == 0)
            break;
        append(&out, chunk, (size_t)n);
    }
    close(fd);
    return out;
}

static void writeFile(const char* path, const char* bytes, size_t n)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(67, "cannot create %s: %s", path, strerror(errno));
    writeAll(fd, bytes, n);
    close(fd);
}

static void pauseMilliseconds(long ms)
{
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

static struct buffer input;
static char termNotes[4096];

/* Appends "PREFIX" and CLOCK_MONOTONIC in ms as a line to PATH. Digits by
 * hand: only async-signal-safe calls, for use in a handler. */
static void appendMonotonic(const char* path, const char* prefix)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ms = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + ms % 10);
        ms /= 10;
    } while (ms > 0);
    char line[96];
    int length = 0;
    for (const char* c = prefix; *c && length < 64; ++c)
        line[length++] = *c;
    for (int i = 0; i < n; ++i)
        line[length++] = digits[n - 1 - i];
    line[length++] = '\n';
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ssize_t ignored = write(fd, line, (size_t)length);
        (void)ignored;
        close(fd);
    }
}

static void noteTerm(int signal)
{
    (void)signal;
    appendMonotonic(termNotes, "");
}

static char stamps[4096];
static char stampEnd[48];

static void stampAtExit(void) { appendMonotonic(stamps, stampEnd); }

static void stampTerm(int signal)
{
    (void)signal;
    appendMonotonic(stamps, stampEnd);
    _exit(143);
}

/* "PID start MS" now, and "PID end MS" when the agent ends. */
static void stampRun(const char* path)
{
    snprintf(stamps, sizeof stamps, "%s", path);
    char startLine[48];
    snprintf(startLine, sizeof startLine, "%ld start ", (long)getpid());
    snprintf(stampEnd, sizeof stampEnd, "%ld end ", (long)getpid());
    appendMonotonic(stamps, startLine);
    atexit(stampAtExit);
    struct sigaction term;
    memset(&term, 0, sizeof term);
    term.sa_handler = stampTerm;
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, NULL);
}
static pid_t grandchild = 0;
static int argumentCount;
static char** arguments;

static void readInput(long limit)
{
    char chunk[65536];
    size_t taken = 0;
    while (limit < 0 || taken < (size_t)limit) {
        size_t want = sizeof chunk;
        if (limit >= 0 && (size_t)limit - taken < want)
            want = (size_t)limit - taken;
        ssize_t n = read(STDIN_FILENO, chunk, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(68, "cannot read standard input: %s", strerror(errno));
        if (n == 0)
            break;
        append(&input, chunk, (size_t)n);
        taken += (size_t)n;
    }
}

static void record(const char* path)
{
    struct buffer out = {0};
    append(&out, "", 0);
    appendLine(&out, "argv0", arguments[0], strlen(arguments[0]));
    for (int i = 1; i < argumentCount; ++i)
        appendLine(&out, "arg", arguments[i], strlen(arguments[i]));
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        appendLine(&out, "cwd", cwd, strlen(cwd));
    for (char** e = environ; e && *e; ++e)
        appendLine(&out, "env", *e, strlen(*e));
    char number[32];
    snprintf(number, sizeof number, "%ld", (long)getpid());
    appendLine(&out, "pid", number, strlen(number));
    snprintf(number, sizeof number, "%ld", (long)getpgrp());
    appendLine(&out, "pgid", number, strlen(number));
    struct buffer status = readFile("/proc/self/status");
    for (char* line = status.data; line && *line;) {
        char* end = strchr(line, '\n');
        size_t n = end ? (size_t)(end - line) : strlen(line);
        if (strncmp(line, "SigBlk:", 7) == 0 || strncmp(line, "SigIgn:", 7) == 0 || strncmp(line, "SigCgt:", 7) == 0) {
            append(&out, line, n);
            append(&out, "\n", 1);
        }
        line = end ? end + 1 : NULL;
    }
    free(status.data);
    appendLine(&out, "input", input.data ? input.data : "", input.size);
    if (grandchild > 0) {
        snprintf(number, sizeof number, "%ld", (long)grandchild);
        appendLine(&out, "grandchild", number, strlen(number));
    }
    struct buffer temporary = {0};
    append(&temporary, path, strlen(path));
    append(&temporary, ".tmp", 4);
    writeFile(temporary.data, out.data, out.size);
    if (rename(temporary.data, path) != 0)
        fail(67, "cannot rename %s: %s", temporary.data, strerror(errno));
    free(temporary.data);
    free(out.data);
}

static int signalNumber(const char* name)
{
    static const struct {
        const char* name;
        int number;
    } names[] = {{"TERM", SIGTERM}, {"KILL", SIGKILL}, {"INT", SIGINT}, {"PIPE", SIGPIPE}, {"HUP", SIGHUP}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(name, names[i].name) == 0)
            return names[i].number;
    int number = atoi(name);
    if (number <= 0 || number >= 65)
        fail(65, "unknown signal %s", name);
    return number;
}

static void endBySignal(int number)
{
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, NULL);
    kill(getpid(), number);
    for (;;)
        pause();
}

static const char* answerPath(void)
{
    for (int i = 1; i + 1 < argumentCount; ++i)
        if (strcmp(arguments[i], "--output-last-message") == 0)
            return arguments[i + 1];
    fail(69, "answer without --output-last-message");
    return NULL;
}

static void startGrandchild(long ms)
{
    /* Ignoring from before the fork: a SIGTERM sent as soon as this
       process ends must not find the grandchild still obeying it. */
    struct sigaction ignore, previous;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTERM, &ignore, &previous);
    pid_t pid = fork();
    if (pid < 0)
        fail(70, "fork failed: %s", strerror(errno));
    if (pid == 0) {
        close(STDIN_FILENO);
        pauseMilliseconds(ms);
        _exit(0);
    }
    sigaction(SIGTERM, &previous, NULL);
    grandchild = pid;
}

/* A grandchild in a session of its own, out of reach of the group's
   signals, that lets go of every pipe and stays. */
static void startSessionGrandchild(long ms)
{
    pid_t pid = fork();
    if (pid < 0)
        fail(70, "fork failed: %s", strerror(errno));
    if (pid == 0) {
        setsid();
        signal(SIGTERM, SIG_IGN);
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        pauseMilliseconds(ms);
        _exit(0);
    }
    grandchild = pid;
}

/* A daemon as a double fork makes it: the middle process ends at once, so
   the grandchild is no longer a descendant of this one. Its id comes back
   through a pipe. */
static void startSessionDaemon(long ms, int bare)
{
    int fds[2];
    if (pipe(fds) != 0)
        fail(70, "pipe failed: %s", strerror(errno));
    pid_t middle = fork();
    if (middle < 0)
        fail(70, "fork failed: %s", strerror(errno));
    if (middle == 0) {
        setsid();
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGTERM, SIG_IGN);
            close(fds[0]);
            close(fds[1]);
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            if (bare) {
                /* An ignored signal stays ignored across exec. */
                char seconds[32];
                snprintf(seconds, sizeof seconds, "%ld", (ms + 999) / 1000);
                char* const sleepArguments[] = {(char*)"sleep", seconds, NULL};
                char* const noEnvironment[] = {NULL};
                execve("/bin/sleep", sleepArguments, noEnvironment);
                _exit(70);
            }
            pauseMilliseconds(ms);
            _exit(0);
        }
        writeAll(fds[1], (const char*)&pid, sizeof pid);
        _exit(pid < 0 ? 70 : 0);
    }
    close(fds[1]);
    pid_t pid = 0;
    if (read(fds[0], &pid, sizeof pid) != (ssize_t)sizeof pid || pid <= 0)
        fail(70, "the daemon did not start");
    close(fds[0]);
    waitpid(middle, NULL, 0);
    grandchild = pid;
}

/* The "command" string of the "--settings" JSON, unescaped. */
static struct buffer hookCommand(void)
{
    const char* settings = NULL;
    for (int i = 1; i + 1 < argumentCount; ++i)
        if (strcmp(arguments[i], "--settings") == 0)
            settings = arguments[i + 1];
    if (!settings)
        fail(71, "hook without --settings");
    const char* key = strstr(settings, "\"command\":\"");
    if (!key)
        fail(71, "--settings names no hook command");
    struct buffer command = {0};
    for (const char* c = key + strlen("\"command\":\""); *c && *c != '"'; ++c) {
        if (*c == '\\' && c[1])
            ++c;
        append(&command, c, 1);
    }
    append(&command, "", 0);
    return command;
}

/* Whether the hook lets `tool` run. */
static int hookAllows(const char* tool)
{
    struct buffer command = hookCommand();
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        fail(70, "pipe failed: %s", strerror(errno));
    pid_t pid = fork();
    if (pid < 0)
        fail(70, "fork failed: %s", strerror(errno));
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl("/bin/sh", "sh", "-c", command.data, (char*)NULL);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    struct buffer request = {0};
    const char* head = "{\"tool_name\":\"";
    const char* tail = "\",\"tool_input\":{}}";
    append(&request, head, strlen(head));
    append(&request, tool, strlen(tool));
    append(&request, tail, strlen(tail));
    writeAll(in[1], request.data, request.size);
    close(in[1]);
    struct buffer answer = {0};
    char chunk[4096];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        append(&answer, chunk, (size_t)n);
    }
    append(&answer, "", 0);
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int denied = WIFEXITED(status) && WEXITSTATUS(status) == 2;
    const int allowed = !denied && strstr(answer.data, "\"permissionDecision\":\"allow\"") != NULL;
    free(command.data);
    free(request.data);
    free(answer.data);
    return allowed;
}

struct capture {
    char name[32];
    struct buffer value;
};
static struct capture captures[16];
static int captureCount;
static size_t captureEnd; // where the last capture ended in the input

static void captureInput(const char* rest, int afterLast)
{
    const char* gap = strchr(rest, ' ');
    if (!gap || gap - rest >= (long)sizeof captures[0].name)
        fail(65, "capture takes NAME TEXT");
    if (captureCount == (int)(sizeof captures / sizeof captures[0]))
        fail(65, "too many captures");
    struct buffer markers = unescape(gap + 1);
    char* tab = memchr(markers.data, '\t', markers.size);
    if (!tab)
        fail(65, "capture needs a tab between its two parts");
    *tab = '\0';
    struct capture* c = &captures[captureCount++];
    memcpy(c->name, rest, (size_t)(gap - rest));
    c->name[gap - rest] = '\0';
    append(&c->value, "", 0);
    const char* start = strstr(input.data + (afterLast ? captureEnd : 0), markers.data);
    if (start) {
        start += strlen(markers.data);
        const char* end = *(tab + 1) ? strstr(start, tab + 1) : NULL;
        const size_t length = end ? (size_t)(end - start) : strlen(start);
        append(&c->value, start, length);
        captureEnd = (size_t)(start - input.data) + length;
    }
    free(markers.data);
}

static void appendJSONString(struct buffer* b, const char* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)bytes[i];
        if (c == '"' || c == '\\') {
            char pair[2] = {'\\', (char)c};
            append(b, pair, 2);
        } else if (c < 0x20) {
            char hex[7];
            snprintf(hex, sizeof hex, "\\u%04x", c);
            append(b, hex, 6);
        } else {
            append(b, (const char*)&c, 1);
        }
    }
}

static void outFilled(const char* rest)
{
    struct buffer text = unescape(rest);
    struct buffer out = {0};
    append(&out, "", 0);
    for (const char* p = text.data; *p;) {
        const char* open = strstr(p, "{{");
        const char* close = open ? strstr(open, "}}") : NULL;
        if (!close) {
            append(&out, p, strlen(p));
            break;
        }
        append(&out, p, (size_t)(open - p));
        const size_t length = (size_t)(close - open - 2);
        int found = 0;
        for (int i = 0; i < captureCount && !found; ++i) {
            if (strlen(captures[i].name) == length && strncmp(captures[i].name, open + 2, length) == 0) {
                appendJSONString(&out, captures[i].value.data, captures[i].value.size);
                found = 1;
            }
        }
        if (!found)
            fail(65, "outfill names no capture %.*s", (int)length, open + 2);
        p = close + 2;
    }
    append(&out, "\n", 1);
    writeAll(STDOUT_FILENO, out.data, out.size);
    free(text.data);
    free(out.data);
}

static int skippingTool;
static int whenTaken; // an earlier "when" took this command line
static int whenSkipping; // the current "when" is not this command line's
static int inputSkipping; // the current "wheninput" does not match the input
static int inputTaken;    // an earlier "wheninput" of this "when" took the input

static int argumentsAre(const char* text)
{
    struct buffer joined = {0};
    for (int i = 1; i < argumentCount; ++i) {
        if (i > 1)
            append(&joined, " ", 1);
        append(&joined, arguments[i], strlen(arguments[i]));
    }
    append(&joined, "", 1);
    const int same = strcmp(joined.data, text) == 0;
    free(joined.data);
    return same;
}

static void runDirective(char* line)
{
    char* space = strchr(line, ' ');
    const char* rest = space ? space + 1 : "";
    if (space)
        *space = '\0';
    const char* verb = line;

    if (strcmp(verb, "when") == 0) {
        skippingTool = 0;
        inputSkipping = 0;
        inputTaken = 0;
        whenSkipping = whenTaken || (strcmp(rest, "*") != 0 && !argumentsAre(rest));
        if (!whenSkipping)
            whenTaken = 1;
        return;
    }
    if (whenSkipping)
        return;
    if (strcmp(verb, "wheninput") == 0) {
        struct buffer text = unescape(rest);
        skippingTool = 0;
        inputSkipping = inputTaken || (strcmp(text.data, "*") != 0 && strstr(input.data, text.data) == NULL);
        if (!inputSkipping)
            inputTaken = 1;
        free(text.data);
        return;
    }
    if (inputSkipping)
        return;

    if (skippingTool) {
        skippingTool = strcmp(verb, "endtool") != 0;
        return;
    }

    if (strcmp(verb, "out") == 0 || strcmp(verb, "outraw") == 0 || strcmp(verb, "err") == 0) {
        struct buffer text = unescape(rest);
        if (strcmp(verb, "outraw") != 0)
            append(&text, "\n", 1);
        writeAll(strcmp(verb, "err") == 0 ? STDERR_FILENO : STDOUT_FILENO, text.data, text.size);
        free(text.data);
    } else if (strcmp(verb, "outfill") == 0) {
        outFilled(rest);
    } else if (strcmp(verb, "capture") == 0 || strcmp(verb, "captureafter") == 0) {
        captureInput(rest, strcmp(verb, "captureafter") == 0);
    } else if (strcmp(verb, "lines") == 0) {
        char* text = NULL;
        long count = strtol(rest, &text, 10);
        struct buffer one = unescape(*text == ' ' ? text + 1 : text);
        append(&one, "\n", 1);
        struct buffer many = {0};
        for (long i = 0; i < count; ++i) {
            append(&many, one.data, one.size);
            if (many.size >= 65536 || i + 1 == count) {
                writeAll(STDOUT_FILENO, many.data, many.size);
                many.size = 0;
            }
        }
        free(one.data);
        free(many.data);
    } else if (strcmp(verb, "fill") == 0) {
        int fd = strncmp(rest, "err ", 4) == 0 ? STDERR_FILENO : STDOUT_FILENO;
        if (strncmp(rest, "out ", 4) != 0 && fd == STDOUT_FILENO)
            fail(65, "fill takes out or err");
        long count = strtol(rest + 4, NULL, 10);
        char chunk[65536];
        memset(chunk, 'x', sizeof chunk);
        while (count > 0) {
            size_t n = count < (long)sizeof chunk ? (size_t)count : sizeof chunk;
            writeAll(fd, chunk, n);
            count -= (long)n;
        }
    } else if (strcmp(verb, "file") == 0 || strcmp(verb, "errfile") == 0) {
        struct buffer bytes = readFile(rest);
        writeAll(strcmp(verb, "file") == 0 ? STDOUT_FILENO : STDERR_FILENO, bytes.data, bytes.size);
        free(bytes.data);
    } else if (strcmp(verb, "answer") == 0) {
        struct buffer text = unescape(rest);
        writeFile(answerPath(), text.data, text.size);
        free(text.data);
    } else if (strcmp(verb, "write") == 0) {
        char* path = strdup(rest);
        char* gap = strchr(path, ' ');
        struct buffer text = unescape(gap ? gap + 1 : "");
        if (gap)
            *gap = '\0';
        writeFile(path, text.data, text.size);
        free(text.data);
        free(path);
    } else if (strcmp(verb, "read") == 0) {
        readInput(*rest ? strtol(rest, NULL, 10) : -1);
    } else if (strcmp(verb, "closein") == 0) {
        close(STDIN_FILENO);
    } else if (strcmp(verb, "sleep") == 0) {
        pauseMilliseconds(strtol(rest, NULL, 10));
    } else if (strcmp(verb, "ignore-term") == 0) {
        signal(SIGTERM, SIG_IGN);
    } else if (strcmp(verb, "stamp") == 0) {
        stampRun(rest);
    } else if (strcmp(verb, "note-term") == 0) {
        snprintf(termNotes, sizeof termNotes, "%s", rest);
        struct sigaction note;
        memset(&note, 0, sizeof note);
        note.sa_handler = noteTerm;
        note.sa_flags = SA_RESTART;
        sigemptyset(&note.sa_mask);
        sigaction(SIGTERM, &note, NULL);
    } else if (strcmp(verb, "grandchild") == 0) {
        startGrandchild(strtol(rest, NULL, 10));
    } else if (strcmp(verb, "session-grandchild") == 0) {
        startSessionGrandchild(strtol(rest, NULL, 10));
    } else if (strcmp(verb, "session-daemon") == 0) {
        startSessionDaemon(strtol(rest, NULL, 10), 0);
    } else if (strcmp(verb, "bare-daemon") == 0) {
        startSessionDaemon(strtol(rest, NULL, 10), 1);
    } else if (strcmp(verb, "record") == 0) {
        record(rest);
    } else if (strcmp(verb, "hook") == 0) {
        skippingTool = !hookAllows(rest);
    } else if (strcmp(verb, "endtool") == 0) {
    } else if (strcmp(verb, "exit") == 0) {
        exit((int)strtol(rest, NULL, 10));
    } else if (strcmp(verb, "kill") == 0) {
        endBySignal(signalNumber(rest));
    } else {
        fail(65, "unknown directive %s", verb);
    }
}

int main(int argc, char** argv)
{
    argumentCount = argc;
    arguments = argv;
    append(&input, "", 0);

    struct buffer scriptPath = {0};
    if (argc > 0 && strchr(argv[0], '/')) {
        append(&scriptPath, argv[0], strlen(argv[0]));
    } else {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            fail(64, "cannot find its own path");
        append(&scriptPath, self, (size_t)n);
    }
    append(&scriptPath, ".script", 7);
    struct buffer script = readFile(scriptPath.data);
    free(scriptPath.data);

    for (char* line = script.data; line && *line;) {
        char* end = strchr(line, '\n');
        if (end)
            *end = '\0';
        size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\r')
            line[n - 1] = '\0';
        if (*line && *line != '#')
            runDirective(line);
        line = end ? end + 1 : NULL;
    }
    free(script.data);
    return 0;
}
