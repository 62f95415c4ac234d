<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="en">
<context>
    <name>ACLDialog</name>
    <message>
        <source>QX7710Utility</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Calibratore</name>
    <message>
        <source>QX7710Utility - Insertion loss</source>
        <translation>QX7710Utility - Perdita di inserzione</translation>
    </message>
    <message>
        <source>Antenna</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High Z receiver</source>
        <translation>Ricevitore alta impedenza</translation>
    </message>
    <message>
        <source>Preselector OFF - Preamplifier OFF</source>
        <translation>Preselettore OFF - Preamplificatore OFF</translation>
    </message>
    <message>
        <source>Preselector OFF - Preamplifier ON</source>
        <translation>Preselettore OFF - Preamplificatore ON</translation>
    </message>
    <message>
        <source>Preselector ON - Preamplifier OFF</source>
        <translation>Preselettore ON - Preamplificatore OFF</translation>
    </message>
    <message>
        <source>Preselector ON - Preamplifier ON</source>
        <translation>Preselettore ON - Preamplificatore ON</translation>
    </message>
    <message>
        <source>HPF 9kHz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HPF 150kHz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start autocalibration</source>
        <translation>Avvio Calibrazione</translation>
    </message>
    <message>
        <source>Download corection factors</source>
        <translation>Scarica fattori di correzione</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Chiudi</translation>
    </message>
    <message>
        <source>Frequency(MHz)</source>
        <translation>Frequenza(MHz)</translation>
    </message>
    <message>
        <source>0 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>20 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QX7710Utility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Si</translation>
    </message>
    <message>
        <source>Performing auto calibration.</source>
        <translation>Calibrazione automatica in corso.</translation>
    </message>
    <message>
        <source>You are closing the calibration function,
are you sure?</source>
        <translation>Stai chiudendo la funzione di calibrazione,
sei sicuro?</translation>
    </message>
    <message>
        <source>No CapMeter calibration files found,
please perform the CapMeter user calibration or
contact your dealer for typical calibration file.</source>
        <translation>Nessun file di calibrazione del CapMeter trovato,
esegui la calibrazione utente del CapMeter o
contatta il tuo rivenditore per il file di calibrazione tipica.</translation>
    </message>
    <message>
        <source>No CapMeter user calibration files found,
please perform the CapMeter user calibration or
or use typical calibration file(chosen on the window CapMeter).</source>
        <translation>Nessun file di calibrazione utente del CapMeter trovato,
esegui la calibrazione utente del CapMeter o
usa il file di calibrazione tipica (scelto nella finestra CapMeter).</translation>
    </message>
    <message>
        <source>No CapMeter typical calibration files found,
please perform the CapMeter user calibration or
contact your dealer for typical calibration file.</source>
        <translation>Nessun file di calibrazione tipica del CapMeter trovato,
esegui la calibrazione utente del CapMeter o
contatta il tuo rivenditore per il file di calibrazione tipica.</translation>
    </message>
    <message>
        <source>the QX7710 did not answer.</source>
        <translation>il QX7710 non ha risposto.</translation>
    </message>
    <message>
        <source>the reply of the QX7710 was incomplete.</source>
        <translation>la risposta del QX7710 era incompleta.</translation>
    </message>
    <message>
        <source>the QX7710 sent no ADC table.</source>
        <translation>il QX7710 non ha inviato la tabella ADC.</translation>
    </message>
    <message>
        <source>a table of the QX7710 held no usable values.</source>
        <translation>una tabella del QX7710 non conteneva valori utilizzabili.</translation>
    </message>
    <message>
        <source>the file could not be created (%1).</source>
        <translation>non è stato possibile creare il file (%1).</translation>
    </message>
    <message>
        <source>the file could not be written (%1).</source>
        <translation>non è stato possibile scrivere il file (%1).</translation>
    </message>
    <message>
        <source>The correction factors could not be downloaded: %1
The file &quot;Correction factors.txt&quot; is left as it was.</source>
        <translation>Non è stato possibile scaricare i fattori di correzione: %1
Il file &quot;Correction factors.txt&quot; è rimasto com&apos;era.</translation>
    </message>
</context>
<context>
    <name>CapMeterDialog</name>
    <message>
        <source>QX7710Utility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No counterpoise</source>
        <translation>Contrappeso assente</translation>
    </message>
    <message>
        <source>Show warnings</source>
        <translation>Mostra avvisi</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Chiudi</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Aperto</translation>
    </message>
    <message>
        <source>Calibrator</source>
        <translation>Calibratore</translation>
    </message>
    <message>
        <source>Fixture</source>
        <translation>Supporto</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fatto</translation>
    </message>
    <message>
        <source>Cal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>Calibrazione</translation>
    </message>
    <message>
        <source>Typical</source>
        <translation>Tipico</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Utente</translation>
    </message>
    <message>
        <source>Cap measure</source>
        <translation>Misura capacità</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Totale</translation>
    </message>
    <message>
        <source>Monopole</source>
        <translation>Monopolo</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Si</translation>
    </message>
    <message>
        <source>The typical calibration file do not exist or it is corrupted,
please contact your dealer to have this file.
Would you like to continue with the user calibration?
If &apos;No&apos; the CapMeter mode will be cloased.</source>
        <translation>Il file di calibrazione tipica non esiste o è danneggiato,
contatta il tuo rivenditore per avere questo file.
Vuoi continuare con la calibrazione utente?
Se &apos;No&apos; la modalità CapMeter verrà chiusa.</translation>
    </message>
    <message>
        <source>The typical calibration file do not exist or it is corrupted,
please contact your dealer to have this file.
Would you like to continue with the user calibration?If &apos;No&apos; the CapMeter mode will be cloased.</source>
        <translation>Il file di calibrazione tipica non esiste o è danneggiato,
contatta il tuo rivenditore per avere questo file.
Vuoi continuare con la calibrazione utente?Se &apos;No&apos; la modalità CapMeter verrà chiusa.</translation>
    </message>
    <message>
        <source>The user calibration file do not exist or it is corrupted.
The calibration is needed for the correct CapMeter usage.</source>
        <translation>Il file di calibrazione utente non esiste o è danneggiato.
La calibrazione è necessaria per il corretto uso del CapMeter.</translation>
    </message>
    <message>
        <source>The user calibration file do not exist or it is corrupted.
Would you like to continue with the typical calibration?</source>
        <translation>Il file di calibrazione utente non esiste o è danneggiato.
Vuoi continuare con la calibrazione tipica?</translation>
    </message>
    <message>
        <source>The calibration is needed for the correct CapMeter usage.</source>
        <translation>La calibrazione è necessaria per il corretto uso del CapMeter.</translation>
    </message>
    <message>
        <source>The selected detector is not active, please contact your dealer.</source>
        <translation>Il rivelatore selezionato non è attivo, contatta il tuo rivenditore.</translation>
    </message>
    <message>
        <source>The QX7710 do not respond,
 please check your device.
The QX7710 Utility will be closed.</source>
        <translation>Il QX7710 non risponde,
 controlla il dispositivo.
QX7710 Utility verrà chiusa.</translation>
    </message>
    <message>
        <source>Closing this window the CapMeter will be switched off,
are you sure?</source>
        <translation>Chiudendo questa finestra il CapMeter verrà spento,
sei sicuro?</translation>
    </message>
    <message>
        <source>Would you like to calibrate the CapMeter?</source>
        <translation>Vuoi calibrare il CapMeter?</translation>
    </message>
    <message>
        <source>The old calibration parameter will be delete, are you sure?</source>
        <translation>I vecchi parametri di calibrazione verranno cancellati, sei sicuro?</translation>
    </message>
    <message>
        <source>The calibration file %1 could not be written:
%2</source>
        <translation>Non è stato possibile scrivere il file di calibrazione %1:
%2</translation>
    </message>
    <message>
        <source>enabled</source>
        <translation type="vanished">abilitato</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>QX7710Utility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Esci</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>Numero di serie</translation>
    </message>
    <message>
        <source>Generator</source>
        <translation>Generatore</translation>
    </message>
    <message>
        <source>Ctrl+T</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cap meter</source>
        <translation>Capacimetro</translation>
    </message>
    <message>
        <source>Ctrl+M</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versione</translation>
    </message>
    <message>
        <source>Auto calibration</source>
        <translation>Calibrazione automatica</translation>
    </message>
    <message>
        <source>Ctrl+A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch off</source>
        <translation>Spegni</translation>
    </message>
    <message>
        <source>Turn off the device</source>
        <translation>Spegni il dispositivo</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Battery Voltge</source>
        <translation>Tensione batteria</translation>
    </message>
    <message>
        <source>Diagnostic</source>
        <translation>Diagnostica</translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation>Temperatura</translation>
    </message>
    <message>
        <source>Attenuator (dB)</source>
        <translation>Attenuatore (dB)</translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>20</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Analog output</source>
        <translation>Uscita analogica</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preselector (MHz)</source>
        <translation>Preselettore (MHz)</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Spento</translation>
    </message>
    <message>
        <source>0.009 - 5.67</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5.67 - 11.19</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>11.19 - 16.71</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>16.71 - 22.23</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>22.23 - 30.00</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HPF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>9 KHz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preamplifier</source>
        <translation>Preamplificatore</translation>
    </message>
    <message>
        <source>Battery</source>
        <translation>Batteria</translation>
    </message>
    <message>
        <source>%p%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modo</translation>
    </message>
    <message>
        <source>Antenna</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HiZ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Strumenti</translation>
    </message>
    <message>
        <source>Preference</source>
        <translation>Preferenze</translation>
    </message>
    <message>
        <source>Languages</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Si</translation>
    </message>
    <message>
        <source>The QX7710 do not respond.
 Would you like to switch on the device?.
If &apos;No&apos; the QX7710 Utility will be closed.</source>
        <translation>Il QX7710 non risponde.
 Vuoi accendere il dispositivo?.
Se &apos;No&apos; QX7710 Utility verrà chiusa.</translation>
    </message>
    <message>
        <source>%1.
Connection error.
 Check if the ZEB QX7710 is connected or the battery is charged.
 The QX7710Utility will be closed</source>
        <translation>%1.
Errore di connessione.
 Controlla se il ZEB QX7710 è connesso o se la batteria è carica.
 QX7710Utility verrà chiusa</translation>
    </message>
    <message>
        <source>Init Q_PRESEL query error.</source>
        <translation>Init: errore di lettura Q_PRESEL.</translation>
    </message>
    <message>
        <source>Init Q_ATTXX query error.</source>
        <translation>Init: errore di lettura Q_ATTXX.</translation>
    </message>
    <message>
        <source>Init Q_MODE query error.</source>
        <translation>Init: errore di lettura Q_MODE.</translation>
    </message>
    <message>
        <source>Init Q_PREAMPL query error.</source>
        <translation>Init: errore di lettura Q_PREAMPL.</translation>
    </message>
    <message>
        <source>Init Q_HPF query error.</source>
        <translation>Init: errore di lettura Q_HPF.</translation>
    </message>
    <message>
        <source>Init Q_RF query error.</source>
        <translation>Init: errore di lettura Q_RF.</translation>
    </message>
    <message>
        <source>Init Q_CAP_MET query error.</source>
        <translation>Init: errore di lettura Q_CAP_MET.</translation>
    </message>
    <message>
        <source>Init S/N query error.</source>
        <translation>Init: errore di lettura S/N.</translation>
    </message>
    <message>
        <source>The QX7710 do not respond,
 please check your device.
The QX7710 Utility will be closed.</source>
        <translation>Il QX7710 non risponde,
 controlla il dispositivo.
QX7710 Utility verrà chiusa.</translation>
    </message>
    <message>
        <source>Attenuator 0dB </source>
        <translation>Attenuatore 0dB </translation>
    </message>
    <message>
        <source>Attenuator 10dB </source>
        <translation>Attenuatore 10dB </translation>
    </message>
    <message>
        <source>Attenuator 20dB </source>
        <translation>Attenuator 20dB </translation>
    </message>
    <message>
        <source>Attenuator 30dB </source>
        <translation>Attenuatore 30dB </translation>
    </message>
    <message>
        <source>with HPF (150 kHz)</source>
        <translation>con HPF (150 kHz)</translation>
    </message>
    <message>
        <source>Preselector OFF</source>
        <translation>Preselettore OFF</translation>
    </message>
    <message>
        <source>Preselector 0.009 - 5.67 MHz ON</source>
        <translation>Preselettore 0.009 - 5.67 MHz ON</translation>
    </message>
    <message>
        <source>Preselector 11.19 - 16.71 MHz ON</source>
        <translation>Preselettore 11.19 - 16.71 MHz ON</translation>
    </message>
    <message>
        <source>Preselector 16.71 - 22.23 MHz ON</source>
        <translation>Preselettore 16.71 - 22.23 MHz ON</translation>
    </message>
    <message>
        <source>Preselector 22.23 - 30.00 MHz ON</source>
        <translation>Preselettore 22.23 - 30.00 MHz ON</translation>
    </message>
    <message>
        <source>Preamplifer </source>
        <translation>Preamplificatore </translation>
    </message>
    <message>
        <source>High pass filter (150 kHz) </source>
        <translation>Filtro passa alto (150 kHz) </translation>
    </message>
    <message>
        <source>RF output </source>
        <translation>Uscita RF </translation>
    </message>
    <message>
        <source>enabled</source>
        <translation>abilitato</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>disabilitato</translation>
    </message>
    <message>
        <source>Mode Antenna </source>
        <translation>Modo Antenna </translation>
    </message>
    <message>
        <source>Mode HiZ Receiver </source>
        <translation>Modo Ricevitore HiZ </translation>
    </message>
    <message>
        <source>Battery level: </source>
        <translation>Livello batterua: </translation>
    </message>
    <message>
        <source>Battery Voltage = </source>
        <translation>Tensione batteria = </translation>
    </message>
    <message>
        <source>The QX7710 will be turn off, are you sure?</source>
        <translation>Il QX7710 verrà spento, sei sicuro?</translation>
    </message>
    <message>
        <source>QX7710</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> switched off.</source>
        <translation> spento.</translation>
    </message>
    <message>
        <source>Turn on the device</source>
        <translation>Accendi il dispositivo</translation>
    </message>
    <message>
        <source>Connection error.
 Check if the ZEB QX7710 is connected or the battery is charged.</source>
        <translation>Errore di connessione.
 Controlla se il ZEB QX7710 è connesso o se la batteria è carica.</translation>
    </message>
    <message>
        <source>Temperature = </source>
        <translation>Temperatura = </translation>
    </message>
    <message>
        <source>Firmware date: </source>
        <translation>Data firmware: </translation>
    </message>
    <message>
        <source>
FPGA bitstream ver.: </source>
        <translation>
Ver. bitstream FPGA: </translation>
    </message>
    <message>
        <source>Cap meter </source>
        <translation>Capacimetro </translation>
    </message>
    <message>
        <source>QX7710 busy: try again when the running operation has ended.</source>
        <translation>QX7710 occupato: riprova al termine dell&apos;operazione in corso.</translation>
    </message>
    <message>
        <source>Connection error %1.
 Check if the ZEB QX7710 is switched on/connected.</source>
        <translation>Errore di connessione %1.
 Controlla se il ZEB QX7710 è acceso/connesso.</translation>
    </message>
    <message>
        <source>The QX7710 will be switched off, are you sure?
If &apos;No&apos; the QX7710 will be left on.</source>
        <translation>Il QX7710 verrà spento, sei sicuro?
Se &apos;No&apos; il QX7710 resterà acceso.</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="vanished">Si</translation>
    </message>
    <message>
        <source>No</source>
        <translation type="vanished">No</translation>
    </message>
    <message>
        <source>The QX7710 does not respond.</source>
        <translation type="vanished">Il QX7710 non risponde.</translation>
    </message>
    <message>
        <source>ON</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StartWindow</name>
    <message>
        <source>QX7710Utility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select the type of communication</source>
        <translation>Seleziona il tipo di comunicazione</translation>
    </message>
    <message>
        <source>RS232</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>USB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Go</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error number</source>
        <translation>Errore numero</translation>
    </message>
    <message>
        <source>Connection error.
Check out if the ZEB QX7710 is switched on/connected.          
would like you to switch on it?</source>
        <translation>Errore di connessione.
Controlla se il ZEB QX7710 è acceso/connesso.          
Vuoi provare ad accenderlo?</translation>
    </message>
    <message>
        <source>Connection error.
 Check out if the ZEB QX7710 is connected or the battery is charged.</source>
        <translation>Errore di connessione.
 Controlla se il ZEB QX7710 è connesso o se la batteria è carica.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="vanished">Connetti</translation>
    </message>
</context>
<context>
    <name>TGDialog</name>
    <message>
        <source>QX7710Utility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal generator</source>
        <translation>Generatore interno  </translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>Frequenza</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Livello</translation>
    </message>
    <message>
        <source>MHz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dBuV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OFF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal load</source>
        <translation>Carico interno</translation>
    </message>
    <message>
        <source>50 Ohm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adapter</source>
        <translation>Adattatore</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Chiudi</translation>
    </message>
    <message>
        <source>Generator </source>
        <translation>Generatore </translation>
    </message>
    <message>
        <source>Generator Frequency: </source>
        <translation>Frequenza generatore: </translation>
    </message>
    <message>
        <source>Generator Level: </source>
        <translation>Livello generatore: </translation>
    </message>
    <message>
        <source>OFF </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output </source>
        <translation>Uscita </translation>
    </message>
    <message>
        <source>Calibration </source>
        <translation>Calibrazione </translation>
    </message>
    <message>
        <source>enabled</source>
        <translation>Abilitato</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>Disabilitato</translation>
    </message>
    <message>
        <source>OUTPUT enabled</source>
        <translation>USCITA abilitata</translation>
    </message>
    <message>
        <source>Calibration enabled</source>
        <translation>Calibrazione abilitata</translation>
    </message>
    <message>
        <source>The generator level must be between </source>
        <translation>Il livello del generatore deve essere compreso tra </translation>
    </message>
    <message>
        <source>Closing this window the generator will be switched off,
are you sure?</source>
        <translation>Chiudendo questa finestra il generatore verrà spento,
sei sicuro?</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Si</translation>
    </message>
</context>
</TS>
