/*
 * Load generator of the SMTP benchmark: CLIENTS connections to 127.0.0.1:PORT,
 * driven by one thread through epoll so that the generator costs little next
 * to the server it measures. The clients come from several addresses of the
 * loopback network, at most 50 from each (127.0.0.1 for the first 50,
 * 127.0.0.2 for the next, ...), as a station takes at most 50 sessions at
 * once from one address.
 *
 * All clients connect at once; a client that is refused, or not greeted
 * within CONNECT_WAIT seconds, is counted and dropped. Once every client is
 * greeted (or the wait is over), the greeted ones say EHLO and then send
 * mails of about 1 KB, one after the other on their own connection, for
 * SECONDS seconds: MAIL FROM, RCPT TO, DATA, the text with its end marker,
 * each step waiting for its reply. At the end each sends QUIT.
 *
 * Counted are the mails whose reply to the end marker came within the
 * window; a mail's latency runs from the send that carries its final "." to
 * that reply. The server's CPU (utime + stime of /proc/SERVER_PID/stat, every
 * thread) and the generator's own CPU are read at the window's start and end.
 *
 * Usage: smtp_load PORT CLIENTS SECONDS SERVER_PID [CONNECT_WAIT]
 * Prints one line of key=value pairs.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <stdint.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Clients that share one source address. */
#define CLIENTS_PER_ADDRESS 50

enum state { GREET, EHLO, READY, MAIL, RCPT, DATA, BODY, QUIT, DONE };

struct client {
    int fd;
    int id;
    enum state state;
    int mails; /* mails sent on this connection */
    double sent_at; /* when the final "." left */
    char in[8192];
    size_t used;
};

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double own_cpu(void)
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
           (double)u.ru_stime.tv_usec / 1e6;
}

/* utime + stime of a process in seconds, every thread; -1 when unknown. */
static double process_cpu(int pid)
{
    char path[64], text[4096];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    /* The command name may hold blanks: the fields count from its ')'. */
    char *p = strrchr(text, ')');
    if (!p)
        return -1;
    unsigned long long utime = 0, stime = 0;
    /* Fields 3 to 13, then utime (14) and stime (15). */
    if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

static int cmp_double(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

static char body[2048];

/* Sends all of `text` (a few KB at most: the socket takes it at once, or soon). */
static int send_all(int fd, const char *text, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, text, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, NULL);
            continue;
        }
        if (n <= 0)
            return -1;
        text += n;
        size -= (size_t)n;
    }
    return 0;
}

static int send_text(struct client *c, const char *text)
{
    return send_all(c->fd, text, strlen(text));
}

/* The next complete reply in the client's input: its code, or 0 when none
   is complete yet. Continuation lines ("250-...") are skipped. */
static int take_reply(struct client *c)
{
    for (;;) {
        char *lf = memchr(c->in, '\n', c->used);
        if (!lf)
            return 0;
        size_t length = (size_t)(lf - c->in) + 1;
        int code = 0;
        int last = length >= 4 && c->in[3] != '-';
        if (length >= 4)
            code = atoi(c->in);
        memmove(c->in, lf + 1, c->used - length);
        c->used -= length;
        if (last)
            return code > 0 ? code : -1;
    }
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s PORT CLIENTS SECONDS SERVER_PID [CONNECT_WAIT]\n", argv[0]);
        return 2;
    }
    const int port = atoi(argv[1]);
    const int count = atoi(argv[2]);
    const double seconds = atof(argv[3]);
    const int server = atoi(argv[4]);
    const double connect_wait = argc > 5 ? atof(argv[5]) : 10.0;

    {
        size_t at = 0;
        for (int i = 0; i < 15; ++i)
            at += (size_t)snprintf(body + at, sizeof body - at,
                                   "QST QST DE BENCH QST QST DE BENCH QST QST DE BENCH QST QST DE BENCH\r\n");
        (void)at;
    }
    struct client *clients = calloc((size_t)count, sizeof *clients);
    double *latencies = NULL;
    size_t latency_count = 0, latency_room = 0;
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((unsigned short)port);

    int refused = 0, greeted = 0, failed = 0, open = 0;
    for (int i = 0; i < count; ++i) {
        struct client *c = &clients[i];
        c->id = i;
        c->state = GREET;
        c->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        struct sockaddr_in source;
        memset(&source, 0, sizeof source);
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + (uint32_t)(i / CLIENTS_PER_ADDRESS));
        if (bind(c->fd, (struct sockaddr *)&source, sizeof source) != 0 ||
            (connect(c->fd, (struct sockaddr *)&address, sizeof address) != 0 && errno != EINPROGRESS)) {
            ++refused;
            close(c->fd);
            c->fd = -1;
            c->state = DONE;
            continue;
        }
        struct epoll_event e = {.events = EPOLLIN, .data.ptr = c};
        epoll_ctl(epoll, EPOLL_CTL_ADD, c->fd, &e);
        ++open;
    }

    const double connect_start = now();
    double start = 0, end = 0, server_cpu0 = 0, own_cpu0 = 0, server_cpu1 = 0, own_cpu1 = 0;
    int window = 0; /* 0 before it, 1 in it, 2 after it */
    long mails = 0;
    char command[256];
    struct epoll_event events[256];

    for (;;) {
        double t = now();
        if (window == 0 && (greeted + refused == count || t - connect_start >= connect_wait)) {
            /* Whoever has not been greeted by now counts as never greeted. */
            for (int i = 0; i < count; ++i) {
                struct client *c = &clients[i];
                if (c->state == GREET) {
                    close(c->fd);
                    c->fd = -1;
                    c->state = DONE;
                    --open;
                }
            }
            window = 1;
            start = now();
            end = start + seconds;
            server_cpu0 = process_cpu(server);
            own_cpu0 = own_cpu();
            for (int i = 0; i < count; ++i) {
                struct client *c = &clients[i];
                if (c->state != READY)
                    continue;
                c->state = MAIL;
                if (send_text(c, "MAIL FROM:<bench@example.org>\r\n") != 0) {
                    ++failed;
                    close(c->fd);
                    c->fd = -1;
                    c->state = DONE;
                    --open;
                }
            }
        }
        if (window == 1 && t >= end) {
            window = 2;
            server_cpu1 = process_cpu(server);
            own_cpu1 = own_cpu();
        }
        if (open == 0 && window > 0)
            break;
        if (window == 2 && t > end + 60)
            break; /* a server that stopped answering */
        int wait_ms = 100;
        int n = epoll_wait(epoll, events, 256, wait_ms);
        for (int k = 0; k < n; ++k) {
            struct client *c = events[k].data.ptr;
            if (c->fd < 0)
                continue;
            ssize_t got = recv(c->fd, c->in + c->used, sizeof c->in - c->used - 1, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            int gone = got <= 0;
            if (!gone)
                c->used += (size_t)got;
            int code;
            while (!gone && (code = take_reply(c)) != 0) {
                double at = now();
                int ok = code > 0;
                switch (c->state) {
                case GREET:
                    ok = code == 220;
                    if (ok) {
                        ++greeted;
                        c->state = EHLO;
                        ok = send_text(c, "EHLO bench.example.org\r\n") == 0;
                    }
                    break;
                case EHLO:
                    ok = code == 250;
                    c->state = READY;
                    if (ok && window == 1) {
                        c->state = MAIL;
                        ok = send_text(c, "MAIL FROM:<bench@example.org>\r\n") == 0;
                    }
                    break;
                case MAIL:
                    ok = code == 250 && send_text(c, "RCPT TO:<qelt@station.org>\r\n") == 0;
                    c->state = RCPT;
                    break;
                case RCPT:
                    ok = code == 250 && send_text(c, "DATA\r\n") == 0;
                    c->state = DATA;
                    break;
                case DATA: {
                    ok = code == 354;
                    if (!ok)
                        break;
                    int head = snprintf(command, sizeof command,
                                        "From: bench@example.org\r\nTo: qelt@station.org\r\n"
                                        "Subject: bench c%d m%d\r\n\r\n",
                                        c->id, c->mails++);
                    char mail[4096];
                    size_t size = (size_t)head;
                    memcpy(mail, command, size);
                    memcpy(mail + size, body, strlen(body));
                    size += strlen(body);
                    memcpy(mail + size, ".\r\n", 3);
                    size += 3;
                    c->sent_at = now();
                    ok = send_all(c->fd, mail, size) == 0;
                    c->state = BODY;
                    break;
                }
                case BODY:
                    ok = code == 250;
                    if (ok && window == 1 && at <= end) {
                        ++mails;
                        if (latency_count == latency_room) {
                            latency_room = latency_room ? 2 * latency_room : 4096;
                            latencies = realloc(latencies, latency_room * sizeof *latencies);
                        }
                        latencies[latency_count++] = at - c->sent_at;
                    }
                    if (ok && window == 1 && at < end) {
                        c->state = MAIL;
                        ok = send_text(c, "MAIL FROM:<bench@example.org>\r\n") == 0;
                    } else if (ok) {
                        c->state = QUIT;
                        ok = send_text(c, "QUIT\r\n") == 0;
                    }
                    break;
                case QUIT:
                    gone = 1; /* any reply will do */
                    break;
                default:
                    ok = 0;
                    break;
                }
                if (!ok) {
                    ++failed;
                    gone = 1;
                }
            }
            if (gone) {
                if (c->state == GREET)
                    ++refused; /* closed or reset before the greeting */
                else if (c->state != QUIT && c->state != DONE && got <= 0)
                    ++failed;
                close(c->fd);
                c->fd = -1;
                c->state = DONE;
                --open;
            }
        }
    }
    if (window == 1) {
        server_cpu1 = process_cpu(server);
        own_cpu1 = own_cpu();
    }
    int stalled = 0;
    for (int i = 0; i < count; ++i)
        if (clients[i].fd >= 0) {
            ++stalled;
            close(clients[i].fd);
        }

    qsort(latencies, latency_count, sizeof *latencies, cmp_double);
    double median = latency_count ? latencies[latency_count / 2] : 0;
    double p99 = latency_count ? latencies[(size_t)((double)(latency_count - 1) * 0.99)] : 0;
    double max = latency_count ? latencies[latency_count - 1] : 0;
    printf("clients=%d greeted=%d refused=%d never_greeted=%d failed=%d stalled=%d mails=%ld seconds=%.3f "
           "lat_median_ms=%.3f lat_p99_ms=%.3f lat_max_ms=%.3f server_cpu_s=%.3f gen_cpu_s=%.3f\n",
           count, greeted, refused, count - greeted - refused, failed, stalled, mails, seconds, median * 1e3,
           p99 * 1e3, max * 1e3, server_cpu1 - server_cpu0, own_cpu1 - own_cpu0);
    free(latencies);
    free(clients);
    return 0;
}
