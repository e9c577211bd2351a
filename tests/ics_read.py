#!/usr/bin/python3
# Reads a calendar file with the icalendar library, as a calendar program
# would, and prints what it found as JSON: the calendar's properties and,
# per event, its UID, texts, all-day dates and alarms.
import json
import sys

from icalendar import Calendar

with open(sys.argv[1], "rb") as f:
    text = f.read().decode("utf-8")  # strict: the file must be UTF-8
calendar = Calendar.from_ical(text)
out = {
    "name": calendar.name,
    "version": str(calendar.get("VERSION")),
    "prodid": str(calendar.get("PRODID")),
    "events": [],
}
for event in calendar.walk("VEVENT"):
    start = event.decoded("DTSTART")
    end = event.decoded("DTEND")
    out["events"].append({
        "uid": str(event.get("UID")),
        "summary": str(event.get("SUMMARY")),
        "description": str(event.get("DESCRIPTION")),
        "start": start.isoformat(),
        "end": end.isoformat(),
        "allDay": type(start).__name__ == "date" and type(end).__name__ == "date",
        "stamp": event.decoded("DTSTAMP").isoformat(),
        "alarms": [{
            "action": str(alarm.get("ACTION")),
            "trigger": alarm.decoded("TRIGGER").total_seconds(),
            "description": str(alarm.get("DESCRIPTION")),
        } for alarm in event.walk("VALARM")],
    })
print(json.dumps(out, ensure_ascii=False))
