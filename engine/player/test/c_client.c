/* A client written in C against the installed headers alone: create, set
 * options, initialise, run a command, observe, wait, terminate. Prints what
 * it saw; exit status 0 when everything answered as expected. */
#include <stdio.h>
#include <string.h>

#include <qov/client.h>
#include <qov/stream_cb.h>

int main(void)
{
    qov_handle *h = qov_create();
    const char *cmd[] = {"expand-text", "osd=${osd-duration}", NULL};
    qov_node res;
    int64_t value = 0;
    int seen = 0;
    double waited = 0;
    if (!h)
        return 1;
    if (qov_set_option_string(h, "osd-duration", "1234") < 0)
        return 2;
    if (qov_initialize(h) < 0)
        return 3;
    memset(&res, 0, sizeof(res));
    if (qov_command_ret(h, cmd, &res) < 0 || res.format != QOV_FORMAT_STRING)
        return 4;
    printf("%s\n", res.u.string);
    qov_free_node_contents(&res);
    if (qov_observe_property(h, 7, "osd-duration", QOV_FORMAT_INT64) < 0)
        return 5;
    while (!seen && waited < 5) {
        qov_event *ev = qov_wait_event(h, 0.5);
        waited += 0.5;
        if (ev->event_id == QOV_EVENT_PROPERTY_CHANGE && ev->reply_userdata == 7) {
            qov_event_property *prop = (qov_event_property *)ev->data;
            if (prop->format == QOV_FORMAT_INT64)
                value = *(int64_t *)prop->data;
            seen = 1;
        }
    }
    printf("%s %lld\n", qov_event_name(QOV_EVENT_PROPERTY_CHANGE), (long long)value);
    qov_terminate_destroy(h);
    return seen ? 0 : 6;
}
