"""A test CA and server certificates made with the openssl command, for the
TLS tests and benchmarks: two CAs (the second one the client does not trust)
and certificates for "localhost" signed by the first, one of them expired.

    pki = TestPki(folder)
    DovecotServer(..., tls=pki.good)      # (certificate file, key file)
    env SSL_CERT_FILE=pki.ca              # the client's CA store
"""
import os
import subprocess


def openssl(*args):
    result = subprocess.run(["openssl"] + list(args), capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (" ".join(args), result.stderr))


class TestPki:
    """Two CAs and server certificates, as files in folder."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.ca = self._authority("ca", "Quillgate Test CA")
        self.other_ca = self._authority("other-ca", "Another Test CA")
        self.good = self._server("good", "localhost", 30)
        self.expired = self._server("expired", "localhost", -1)

    def path(self, name):
        return os.path.join(self.folder, name)

    def _key_args(self, name):
        return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", self.path(name + ".key")]

    def _authority(self, name, common_name):
        openssl("req", "-x509", *self._key_args(name), "-out", self.path(name + ".pem"),
                "-days", "30", "-subj", "/CN=" + common_name,
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        return self.path(name + ".pem")

    def _server(self, name, host, days):
        openssl("req", *self._key_args(name), "-out", self.path(name + ".csr"),
                "-subj", "/CN=" + host)
        with open(self.path(name + ".ext"), "w") as f:
            f.write("subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n" % host)
        openssl("x509", "-req", "-in", self.path(name + ".csr"), "-CA", self.ca,
                "-CAkey", self.path("ca.key"), "-set_serial", str(len(os.listdir(self.folder))),
                "-days", str(days), "-extfile", self.path(name + ".ext"),
                "-out", self.path(name + ".pem"))
        return (self.path(name + ".pem"), self.path(name + ".key"))
