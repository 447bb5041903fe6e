#!/usr/bin/env python3
"""Writes PAYLONG.TXT and PAYCSV.TXT of this scenario (run in its folder)."""


def hdr(doc, payee, name, date, value_columns):
    """A fixed-column payment header; value_columns starts at column 291."""
    line = "H" + f"{'00000101':<8}" + f"{doc:<10}" + f"{payee:<8}" + f"{'BANK1':<16}"
    line += f"{name:<30}" + " " * 120 + f"{date:<8}" + " " * 89
    assert len(line) == 290
    return line + value_columns


def det(code, desc, value, flag="G", vat="S"):
    return "D" + f"{code:<16}" + f"{desc:<20}" + f"{value:<12}" + flag + f"{vat:<3}"


def value_and_date(value, eff):
    return f"{value:<12}" + f"{eff:<8}"


lines = [
    # Written: its lines add up.
    hdr("PAY0001", "SUPP01", "Acme Supplies Ltd", "05/01/26", value_and_date("150.00", "05/01/26")),
    det("7000", "Stationery", "100.00"),
    det("7100", "Postage", "50.00"),
    # Its only detail line runs past byte 511, where a second one hides:
    # read in pieces, the two would add up to the header value.
    hdr("PAY0002", "SUPP02", "Blue Widgets plc", "06/01/26", value_and_date("109.99", "06/01/26")),
    det("7200", "Widgets", "99.99").ljust(511) + det("7300", "Hidden", "10.00"),
    # A value that fills its 12 columns and runs on into the next ones.
    hdr("PAY0003", "SUPP03", "Carter & Sons", "07/01/26", "1000000000000.00"),
    det("7300", "Repairs", "1000000000000.00"),
    # Written: the file goes on after the refusals.
    hdr("PAY0004", "SUPP01", "Acme Supplies Ltd", "08/01/26", value_and_date("25.00", "08/01/26")),
    det("7000", "Stationery", "25.00"),
]
with open("PAYLONG.TXT", "w") as f:
    f.write("\n".join(lines) + "\n")

csv = [
    "H,00000102,PAY0005,SUPP01,BANK1,Acme Supplies Ltd,,,,,05/01/26,,,,,,1000000000000.00,05/01/26",
    "D,7000,Stationery,1000000000000.00,G,S",
    "H,00000102,PAY0006,SUPP02,BANK1,Blue Widgets plc,,,,,06/01/26,,,,,,10.00,06/01/26",
    "D,7200,Widgets,10000000000.00,G,S",
    "H,00000102,PAY0007,SUPP03,BANK1,Carter & Sons,,,,,07/01/26,,,,,,20.00,07/01/26",
    "D,7300,Repairs,20.00,G,S",
]
with open("PAYCSV.TXT", "w") as f:
    f.write("\n".join(csv) + "\n")
