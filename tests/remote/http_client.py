#!/usr/bin/env python3
"""A remote-app client for the tests, on Python's standard library only.

    http_client.py [options] HOST PORT TARGET...

Sends one GET per TARGET (sent as given, so encoded tricks reach the server
unchanged) on a connection of its own and prints a JSON list with one object
per request: {"status": int, "body": base64 text, "type": content type} or
{"error": text} when the connection or the TLS handshake failed.

  --tls CAFILE        speak TLS, checking the server against CAFILE
  --tls-insecure      speak TLS without checking the certificate
  --tls-max VERSION   the highest TLS version offered ("1.1", "1.2", "1.3")
  --header NAME:VALUE add a request header
  --repeat N          send the targets N times over (one connection each)
  --fingerprint       print the server certificate's SHA-256 instead
"""
import base64
import hashlib
import http.client
import json
import ssl
import sys

VERSIONS = {"1.1": ssl.TLSVersion.TLSv1_1, "1.2": ssl.TLSVersion.TLSv1_2,
            "1.3": ssl.TLSVersion.TLSv1_3}


def tls_context(cafile, insecure, max_version):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    if insecure:
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
    else:
        ctx.load_verify_locations(cafile)
    if max_version:
        version = VERSIONS[max_version]
        if version < ssl.TLSVersion.TLSv1_2:
            # Let the client offer the old version at all, so that the
            # refusal seen is the server's.
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = version
        ctx.maximum_version = version
    return ctx


def main(argv):
    cafile = None
    insecure = False
    max_version = None
    headers = {}
    repeat = 1
    fingerprint = False
    args = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--tls":
            cafile = argv[i + 1]; i += 2
        elif a == "--tls-insecure":
            insecure = True; i += 1
        elif a == "--tls-max":
            max_version = argv[i + 1]; i += 2
        elif a == "--header":
            name, _, value = argv[i + 1].partition(":")
            headers[name] = value.strip(); i += 2
        elif a == "--repeat":
            repeat = int(argv[i + 1]); i += 2
        elif a == "--fingerprint":
            fingerprint = True; i += 1
        else:
            args.append(a); i += 1
    host, port, targets = args[0], int(args[1]), args[2:]
    tls = cafile is not None or insecure
    ctx = tls_context(cafile, insecure, max_version) if tls else None

    if fingerprint:
        import socket
        with socket.create_connection((host, port), timeout=10) as sock:
            with ctx.wrap_socket(sock, server_hostname=host) as s:
                der = s.getpeercert(binary_form=True)
        digest = hashlib.sha256(der).hexdigest().upper()
        print(":".join(digest[k:k + 2] for k in range(0, len(digest), 2)))
        return 0

    results = []
    for _ in range(repeat):
        for target in targets:
            try:
                if tls:
                    conn = http.client.HTTPSConnection(host, port, timeout=20, context=ctx)
                else:
                    conn = http.client.HTTPConnection(host, port, timeout=20)
                conn.putrequest("GET", target, skip_accept_encoding=True)
                for name, value in headers.items():
                    conn.putheader(name, value)
                conn.endheaders()
                response = conn.getresponse()
                body = response.read()
                results.append({"status": response.status,
                                "type": response.getheader("Content-Type", ""),
                                "body": base64.b64encode(body).decode()})
                conn.close()
            except Exception as e:  # the test reads what went wrong
                results.append({"error": "%s: %s" % (type(e).__name__, e)})
    json.dump(results, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
